/*
 * Linux versions of the housekeeping steps: none does any work, and both checks let start-up
 * continue.
 */
#include "core/housekeeping.h"

namespace qo {

void migrateLegacyIdentifiers() {}
bool terminateOtherInstances() { return true; }
bool checkInstallLocation() { return true; }

}  // namespace qo
