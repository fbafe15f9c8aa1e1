/*
 * Creates the one notification object on first use; never freed.
 */
#include "state/hidesettingsdropdown.h"

namespace qo {

HideSettingsDropdown& HideSettingsDropdown::center() {
  static HideSettingsDropdown* c = new HideSettingsDropdown();
  return *c;
}

}  // namespace qo
