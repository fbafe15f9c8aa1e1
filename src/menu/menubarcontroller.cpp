/*
 * Draws the tray icon and drives the tray menu and the settings dropdown. Every outside effect
 * goes through a Services bundle, filled from process singletons by Services::process or supplied
 * by the caller. Construction builds the dropdown, the lyric-timing invitation and the menu, then,
 * when watching is on, creates the tray icon once a tray host reports itself available. A plain
 * click toggles the dropdown, a control-click pops up the menu, and the menu refreshes its
 * checkmarks and visibility each time it opens.
 */
#include "menu/menubarcontroller.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

#include "lyrics/lyricsyncsession.h"
#include "maintenance/diagnostics.h"
#include "maintenance/housekeeping.h"
#include "maintenance/uninstaller.h"
#include "maintenance/updater.h"
#include "menu/aboutpanel.h"
#include "menu/settingsdropdown.h"
#include "menu/trayhost.h"
#include "platform/defaults.h"
#include "platform/platform.h"
#include "settings/settingspanel.h"
#include "state/icontint.h"
#include "state/settings.h"
#include "sync/lyricsyncwindow.h"
#include "sync/syncinvite.h"
#include "ui/paint.h"

namespace qo {

namespace {

// The bars of the icon on its 18-unit grid: x, y of the bottom edge from the grid's
// bottom, height; each 2.2 wide with corners of 1.1.
struct Bar {
  double x, y, h;
};
// With width 2.2, the first bar starts at 0.9 and the last ends at 14.9 + 2.2 = 17.1, leaving
// equal 0.9 margins on the 18-unit grid.
constexpr Bar kBars[] = {{0.9, 6.25, 5.5}, {4.4, 4.0, 10.0}, {7.9, 2.0, 14.0}, {11.4, 4.25, 9.5}, {14.9, 5.75, 6.5}};

// These titles double as lookup keys: item() and refreshMenu find actions by comparing text with
// them.
const QString tAbout = QStringLiteral("About Quorvane Orbel");
const QString tUpdates = QStringLiteral("Check for Updates…");
const QString tSettings = QStringLiteral("Settings…");
const QString tSync = QStringLiteral("Sync Lyrics…");
const QString tLogin = QStringLiteral("Open at Login");
const QString tTint = QStringLiteral("Restore My Icon Tint");
const QString tOverlay = QStringLiteral("Disable Lock Screen Overlay");
const QString tCopy = QStringLiteral("Copy Diagnostic Info");
const QString tReport = QStringLiteral("Report a Problem…");
const QString tUninstall = QStringLiteral("Uninstall Quorvane Orbel…");
const QString tQuit = QStringLiteral("Quit Quorvane Orbel");

}  // namespace

QPixmap statusIconPixmap(double size, double dpr) {
  // Rounded to whole device pixels, at least 1; e.g. size 18 at ratio 1.5 gives a 27-pixel image,
  // so s is 1.5 pixels per grid unit.
  const int px = std::max(1, int(std::lround(size * dpr)));
  QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  const double s = px / 18.0;
  QPainterPath bars;
  // The top of each bar is 18 minus its bottom offset and height; e.g. the middle bar (y 2.0, h
  // 14.0) spans grid rows 2 to 16 from the top.
  for (const Bar& b : kBars) bars.addPath(ui::roundedRect(QRectF(b.x * s, (18 - b.y - b.h) * s, 2.2 * s, b.h * s), 1.1 * s));
  // The rim first, then the fill over its inner half.
  p.strokePath(bars, QPen(QColor(0, 0, 0, 150), std::max(1.0, 0.9 * s)));
  p.fillPath(bars, QColor(250, 250, 250));
  p.end();
  QPixmap pm = QPixmap::fromImage(image);
  // Drawn in device pixels; setting the ratio makes the pixmap report its size in logical pixels
  // again.
  pm.setDevicePixelRatio(dpr);
  return pm;
}

QIcon statusIcon() {
  // Built once, at the first call, at seven sizes with ratio 1, so the tray can pick the nearest
  // one.
  static const QIcon icon = [] {
    QIcon i;
    for (int size : {16, 18, 22, 24, 32, 48, 64}) i.addPixmap(statusIconPixmap(size));
    return i;
  }();
  return icon;
}

// Most entries are lambdas that reach their singleton only when invoked; trayBusAddress stays
// empty and watchTrayHost stays true.
MenuBarController::Services MenuBarController::Services::process() {
  Services s;
  s.defaults = Platform::current().defaults;
  s.tinter = &IconTinter::shared();
  s.loginAgentPath = [] { return qo::loginAgentURL(); };
  s.setLoginAgent = [](bool on) { qo::setLoginAgent(on); };
  s.canSync = [] { return LyricSyncSession::shared().canSync(); };
  s.syncLyrics = [] { LyricSyncWindow::shared().show(); };
  s.checkForUpdates = [] { Updater::shared().check(true); };
  s.uninstall = [] { uninstallApp(); };
  s.diagnostics = [](std::function<void(const QString&)> done) { diagnosticsText(std::move(done)); };
  s.openProblemReport = [] { qo::openProblemReport(); };
  s.showAbout = [] { AboutPanel::showShared(); };
  s.quit = [] { QCoreApplication::quit(); };
  s.settingsContent = [] { return new SettingsPanel(); };
  s.makeInvite = [](std::function<std::optional<QRect>()> anchor, QObject* parent) -> QObject* {
    return new SyncInvite(std::move(anchor), SyncInvite::standardOptions(), parent);
  };
  return s;
}

MenuBarController::MenuBarController(AppState& state, Player& player, QObject* parent)
    : MenuBarController(state, player, Services::process(), parent) {}

// The menu has no Qt parent; the unique_ptr deletes it with the controller.
MenuBarController::MenuBarController(AppState& state, Player& player, Services services, QObject* parent)
    : QObject(parent), state_(state), player_(player), services_(std::move(services)), menu_(std::make_unique<QMenu>()) {
  panel_ = new SettingsDropdown(this);
  // With no settingsContent function nothing is set here, and install then supplies an empty
  // panel.
  if (services_.settingsContent) panel_->setContent(services_.settingsContent());
  panel_->install(state_, player_);

  // The settings' lyric timing button asks for the dropdown to close first.
  connect(&HideSettingsDropdown::center(), &HideSettingsDropdown::posted, this, [this] { panel_->hide(); });

  // The invitation is parented to the controller; its anchor is read later through
  // statusButtonFrame, so it has no frame until the tray exists.
  if (services_.makeInvite) services_.makeInvite([this] { return statusButtonFrame(); }, this);
  buildMenu();

  // The tray shows once a host is there; it follows hosts that leave and come back.
  if (services_.watchTrayHost) {
    host_ = new TrayHost(services_.trayBusAddress, this);
    // Only an available signal acts: a host leaving keeps the icon, and installTray returns early
    // when one already exists.
    connect(host_, &TrayHost::availableChanged, this, [this](bool available) {
      if (available) installTray();
    });
    host_->start();
  }
}

// Deleted in the body, so the tray goes before menu_, its context menu, is destroyed with the
// members; the QPointer is null when there is no tray.
MenuBarController::~MenuBarController() { delete tray_.data(); }

void MenuBarController::buildMenu() {
  struct Entry {
    QString title;
    void (MenuBarController::*action)();
    QKeySequence key;
  };
  // Entries without an action become separators: eleven actions and three separators in all.
  const Entry entries[] = {
      {tAbout, &MenuBarController::about, {}},
      {tUpdates, &MenuBarController::checkForUpdates, {}},
      {QString(), nullptr, {}},
      {tSettings, &MenuBarController::showSettings, QKeySequence(Qt::CTRL | Qt::Key_Comma)},
      {tSync, &MenuBarController::syncLyrics, {}},
      {tLogin, &MenuBarController::toggleLogin, {}},
      {tTint, &MenuBarController::restoreTint, {}},
      {tOverlay, &MenuBarController::toggleOverlay, {}},
      {QString(), nullptr, {}},
      {tCopy, &MenuBarController::copyDiagnostics, {}},
      {tReport, &MenuBarController::reportProblem, {}},
      {QString(), nullptr, {}},
      {tUninstall, &MenuBarController::uninstall, {}},
      {tQuit, &MenuBarController::quit, QKeySequence(Qt::CTRL | Qt::Key_Q)},
  };
  for (const Entry& e : entries) {
    if (!e.action) {
      menu_->addSeparator();
      continue;
    }
    QAction* a = menu_->addAction(e.title);
    a->setShortcut(e.key);
    // The titles are the menu's own; nothing reads "&" in them as a mnemonic.
    a->setIconVisibleInMenu(false);
    // Checkable by title; refreshMenu resets both marks from the file and the setting every time
    // the menu opens.
    if (e.title == tLogin || e.title == tOverlay) a->setCheckable(true);
    // The member pointer is captured by value, so each action calls its own method on this
    // controller.
    connect(a, &QAction::triggered, this, [this, fn = e.action] { (this->*fn)(); });
  }
  connect(menu_.get(), &QMenu::aboutToShow, this, [this] {
    panel_->hide();
    refreshMenu();
  });
}

QAction* MenuBarController::item(const QString& title) const {
  for (QAction* a : menu_->actions())
    if (!a->isSeparator() && a->text() == title) return a;
  return nullptr;
}

void MenuBarController::refreshMenu() {
  // Requires defaults and loginAgentPath to be set; Services::process sets both.
  const Defaults& d = *services_.defaults;
  if (QAction* a = item(tLogin)) a->setChecked(QFile::exists(services_.loginAgentPath()));
  if (QAction* a = item(tOverlay)) a->setChecked(d.boolValue(keys::lockOverlayDisabled));
  // Hidden when canSync is unset or answers no.
  if (QAction* a = item(tSync)) a->setVisible(services_.canSync && services_.canSync());
  // Shown while tinting is on or a saved tint name remains to restore.
  if (QAction* a = item(tTint)) a->setVisible(d.boolValue(keys::iconTint) || d.contains(keys::iconTintSavedName));
}

void MenuBarController::installTray() {
  if (tray_) return;
  tray_ = new QSystemTrayIcon(statusIcon(), this);
  tray_->setToolTip(QStringLiteral("Quorvane Orbel"));
  tray_->setContextMenu(menu_.get());
  connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) { onActivated(r); });
  tray_->show();
}

// Only Trigger and Context are handled; every other reason is ignored.
void MenuBarController::onActivated(int reason) {
  switch (reason) {
    case QSystemTrayIcon::Trigger:
      clicked();
      break;
    case QSystemTrayIcon::Context:
      // The tray shows the menu itself; it refreshes as it opens.
      panel_->hide();
      break;
    default:
      break;
  }
}

void MenuBarController::clicked() {
  if (!(QGuiApplication::keyboardModifiers() & Qt::ControlModifier)) {
    if (panel_->isShown())
      panel_->hide();
    else
      showSettings();
    return;
  }
  // Control-click: the menu, at the pointer.
  panel_->hide();
  menu_->popup(QCursor::pos());
}

std::optional<QRect> MenuBarController::statusButtonFrame() const {
  if (!tray_) return std::nullopt;
  // A tray that reports no geometry gives an invalid or empty rect; then the anchor is a zero-size
  // point at the top-right of the available area of the screen under the pointer, or of the
  // primary screen.
  const QRect g = tray_->geometry();
  if (g.isValid() && !g.isEmpty()) return g;
  QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return std::nullopt;
  return dropdown::cornerAnchor(screen->availableGeometry()).toAlignedRect();
}

QScreen* MenuBarController::anchorScreen(const QRect& anchor) const {
  // A zero-size anchor on a right edge can fall just outside its screen, so a point one pixel to
  // its left is tried before the primary screen.
  if (QScreen* s = QGuiApplication::screenAt(anchor.center())) return s;
  if (QScreen* s = QGuiApplication::screenAt(anchor.topLeft() - QPoint(1, 0))) return s;
  return QGuiApplication::primaryScreen();
}

void MenuBarController::showSettings() {
  const std::optional<QRect> anchor = statusButtonFrame();
  // With no tray yet, or no screen, the request does nothing.
  if (!anchor) return;
  QScreen* screen = anchorScreen(*anchor);
  if (!screen) return;
  panel_->show(QRectF(*anchor), screen);
}

void MenuBarController::syncLyrics() {
  panel_->hide();
  if (services_.syncLyrics) services_.syncLyrics();
}

void MenuBarController::toggleLogin() {
  // The agent file on disk decides the state: present means on, so the toggle writes the opposite.
  const bool exists = QFile::exists(services_.loginAgentPath());
  services_.setLoginAgent(!exists);
}

void MenuBarController::restoreTint() {
  services_.defaults->set(keys::iconTint, false);
  if (services_.tinter) services_.tinter->restore();
}

void MenuBarController::toggleOverlay() {
  Defaults& d = *services_.defaults;
  d.set(keys::lockOverlayDisabled, !d.boolValue(keys::lockOverlayDisabled));
}

void MenuBarController::checkForUpdates() {
  panel_->hide();
  // Runs after the menu has returned; the menu never waits for the check.
  QTimer::singleShot(0, this, [fn = services_.checkForUpdates] {
    if (fn) fn();
  });
}

void MenuBarController::copyDiagnostics() {
  if (!services_.diagnostics) return;
  // The text comes through a callback; the clipboard takes ownership of the new QMimeData.
  services_.diagnostics([](const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    auto* data = new QMimeData();
    data->setText(text);
    clipboard->setMimeData(data);
  });
}

void MenuBarController::reportProblem() {
  panel_->hide();
  if (services_.openProblemReport) services_.openProblemReport();
}

void MenuBarController::about() {
  panel_->hide();
  if (services_.showAbout) services_.showAbout();
}

void MenuBarController::uninstall() {
  panel_->hide();
  if (services_.uninstall) services_.uninstall();
}

void MenuBarController::quit() {
  if (services_.quit) services_.quit();
}

}  // namespace qo
