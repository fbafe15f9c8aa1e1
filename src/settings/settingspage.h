#pragma once

#include <QString>

#include "state/settings.h"
#include "ui/symbols.h"

namespace qo {

// What the sidebar and the page header show of a settings page.
QString pageTitle(SettingsPage page);
QString pageSubtitle(SettingsPage page);
QString pageSymbolName(SettingsPage page);
ui::Symbol pageSymbol(SettingsPage page);

}  // namespace qo
