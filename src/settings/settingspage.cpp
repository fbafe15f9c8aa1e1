/*
 * Maps each SettingsPage case to the title, subtitle and symbol name that the sidebar and the page
 * header show, each through its own switch. pageSymbol turns the symbol name into a ui::Symbol,
 * falling back to the info-circle symbol when no symbol has that name. A value outside the enum
 * gets an empty string from each switch.
 */
#include "settings/settingspage.h"

namespace qo {

// The title names the page both in the sidebar and at the top of the page.
QString pageTitle(SettingsPage page) {
  switch (page) {
    case SettingsPage::general: return QStringLiteral("General");
    case SettingsPage::customise: return QStringLiteral("Customise");
    case SettingsPage::appearance: return QStringLiteral("Appearance");
    case SettingsPage::visualizer: return QStringLiteral("Visualizer");
    case SettingsPage::lyrics: return QStringLiteral("Lyrics");
    case SettingsPage::lockScreen: return QStringLiteral("Lock Screen");
    case SettingsPage::wallpaper: return QStringLiteral("Wallpaper");
    case SettingsPage::power: return QStringLiteral("Power");
    case SettingsPage::permissions: return QStringLiteral("Permissions");
    case SettingsPage::about: return QStringLiteral("About");
  }
  // Only a value that matches no case reaches this line.
  return {};
}

// One friendly line per page, shown under the title.
QString pageSubtitle(SettingsPage page) {
  switch (page) {
    case SettingsPage::general: return QStringLiteral("Choose where it shows up.");
    case SettingsPage::customise: return QStringLiteral("Make it yours.");
    case SettingsPage::appearance: return QStringLiteral("What sits behind your music.");
    case SettingsPage::visualizer: return QStringLiteral("The bits that move with the music.");
    case SettingsPage::lyrics: return QStringLiteral("For when you want to sing along.");
    case SettingsPage::lockScreen: return QStringLiteral("What you see when you lock your computer.");
    case SettingsPage::wallpaper: return QStringLiteral("Your music, behind your windows.");
    case SettingsPage::power: return QStringLiteral("Handy if you're on battery a lot.");
    case SettingsPage::permissions: return QStringLiteral("If something isn't working, check here first.");
    case SettingsPage::about: return QStringLiteral("Updates, help and who made this.");
  }
  return {};
}

// These names are looked up by ui::symbolNamed, so each must match a name that lookup knows, or
// pageSymbol falls back to its default.
QString pageSymbolName(SettingsPage page) {
  switch (page) {
    case SettingsPage::general: return QStringLiteral("switch.2");
    case SettingsPage::customise: return QStringLiteral("paintbrush");
    case SettingsPage::appearance: return QStringLiteral("photo");
    case SettingsPage::visualizer: return QStringLiteral("waveform");
    case SettingsPage::lyrics: return QStringLiteral("quote.bubble");
    case SettingsPage::lockScreen: return QStringLiteral("lock");
    case SettingsPage::wallpaper: return QStringLiteral("menubar.dock.rectangle");
    case SettingsPage::power: return QStringLiteral("leaf");
    case SettingsPage::permissions: return QStringLiteral("checkmark.shield");
    case SettingsPage::about: return QStringLiteral("info.circle");
  }
  // An empty name finds no symbol, so pageSymbol shows the info circle for such a value.
  return {};
}

// An unknown or empty name becomes Symbol::infoCircle, so a page always has some icon.
ui::Symbol pageSymbol(SettingsPage page) { return ui::symbolNamed(pageSymbolName(page)).value_or(ui::Symbol::infoCircle); }

}  // namespace qo
