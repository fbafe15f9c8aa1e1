/*
 * Keeps one process-wide matcher; restoring does nothing on this platform.
 */
#include "core/icontint.h"

namespace qo {

IconTintMatcher& IconTintMatcher::shared() {
  static IconTintMatcher m;
  return m;
}

void IconTintMatcher::restore() {}

}  // namespace qo
