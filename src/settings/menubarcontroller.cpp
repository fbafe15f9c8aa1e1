/*
 * Puts an icon in the system tray with a context menu holding a Quit action, when the platform has
 * a tray.
 */
#include "settings/menubarcontroller.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace qo {

namespace {
// Draws a white ring with a filled centre dot on a transparent 22-pixel pixmap.
QIcon statusIcon() {
  QPixmap pm(22, 22);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::white, 2));
  p.drawEllipse(QRectF(3, 3, 16, 16));
  p.setBrush(Qt::white);
  p.drawEllipse(QRectF(8, 8, 6, 6));
  return QIcon(pm);
}
}  // namespace

MenuBarController::MenuBarController(AppState& state, Player& player, QObject* parent)
    : QObject(parent), state_(state), player_(player), menu_(std::make_unique<QMenu>()) {
  menu_->addAction(QStringLiteral("Quit Quorvane Orbel"), qApp, &QCoreApplication::quit);
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    // The tray icon is parented to this object and deleted with it; without a tray, tray_ stays
    // null and only the menu exists.
    tray_ = new QSystemTrayIcon(statusIcon(), this);
    tray_->setToolTip(QStringLiteral("Quorvane Orbel"));
    tray_->setContextMenu(menu_.get());
    tray_->show();
  }
}

MenuBarController::~MenuBarController() = default;

}  // namespace qo
