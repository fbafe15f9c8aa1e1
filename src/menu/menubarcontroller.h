#pragma once

#include <QAction>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QScreen;

namespace qo {

class AppState;
class Defaults;
class IconTinter;
class Player;
class SettingsDropdown;
class TrayHost;

// The status icon: five rounded bars on an 18-unit grid, drawn at `size`
// device-independent pixels. Trays here do not tint icons, so the bars are light with a
// dark rim that reads on light and dark panels alike.
QPixmap statusIconPixmap(double size, double devicePixelRatio = 1.0);
QIcon statusIcon();

// The application's tray icon with its fourteen-item menu, the settings dropdown that a
// click on the icon opens, and the About panel. The tray appears once a tray host is
// on the session bus; until then no click reaches the controller. Main thread.
class MenuBarController : public QObject {
  Q_OBJECT

 public:
  // What the menu reaches beyond the controller. The process's defaults reach the
  // process's objects; tests hand doubles.
  struct Services {
    std::shared_ptr<Defaults> defaults;
    IconTinter* tinter = nullptr;
    std::function<QString()> loginAgentPath;
    std::function<void(bool)> setLoginAgent;
    // Whether the current song can be timed, and the timing window.
    std::function<bool()> canSync;
    std::function<void()> syncLyrics;
    std::function<void()> checkForUpdates;
    std::function<void()> uninstall;
    std::function<void(std::function<void(const QString&)>)> diagnostics;
    std::function<void()> openProblemReport;
    std::function<void()> showAbout;
    std::function<void()> quit;
    // The dropdown's content: the settings panel; an empty panel when there is none.
    std::function<QWidget*()> settingsContent;
    // Makes the lyric-timing invitation, anchored under the status icon; none in tests that leave it out.
    std::function<QObject*(std::function<std::optional<QRect>()> anchor, QObject* parent)> makeInvite;
    // The bus where tray hosts are looked for; empty: the session bus.
    QString trayBusAddress;
    bool watchTrayHost = true;

    static Services process();
  };

  MenuBarController(AppState& state, Player& player, QObject* parent = nullptr);
  MenuBarController(AppState& state, Player& player, Services services, QObject* parent = nullptr);
  ~MenuBarController() override;

  // Actions, in the menu's order.
  void clicked();
  void showSettings();
  void syncLyrics();
  void toggleLogin();
  void restoreTint();
  void toggleOverlay();
  void checkForUpdates();
  void copyDiagnostics();
  void reportProblem();
  void about();
  void uninstall();
  void quit();

  // Sets the states and visibility of the items that change: "Open at Login", "Disable
  // Lock Screen Overlay", "Sync Lyrics…", "Restore My Icon Tint". Runs as the menu opens.
  void refreshMenu();

  // The icon's frame on screen, the anchor of the dropdown and of the invitation: the
  // tray's own geometry, or, where the tray tells none, the top-right corner of the
  // available area of the screen under the pointer. None while there is no tray.
  std::optional<QRect> statusButtonFrame() const;

  QMenu* menu() const { return menu_.get(); }
  QAction* item(const QString& title) const;
  SettingsDropdown& panel() const { return *panel_; }
  QSystemTrayIcon* tray() const { return tray_; }

  // Creates the tray icon now (normally when a tray host appears).
  void installTray();

 private:
  void buildMenu();
  void onActivated(int reason);
  QScreen* anchorScreen(const QRect& anchor) const;

  AppState& state_;
  Player& player_;
  Services services_;
  std::unique_ptr<QMenu> menu_;
  QPointer<QSystemTrayIcon> tray_;
  SettingsDropdown* panel_ = nullptr;
  TrayHost* host_ = nullptr;
};

}  // namespace qo
