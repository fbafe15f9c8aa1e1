#pragma once

namespace qo {

// Takes over the settings of earlier identifiers and clears their leftovers.
void migrateLegacyIdentifiers();
// False when another copy runs and this one must exit (never in demo mode).
bool terminateOtherInstances();
// False when the application runs from a place it must not run from.
bool checkInstallLocation();

}  // namespace qo
