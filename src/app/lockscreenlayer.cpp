/*
 * Moves a window into a lock-screen space on the window server. The space is created at level 400
 * and shown on the first call, and every later call reuses it.
 */
#include "app/lockscreenlayer.h"

#include <QWidget>

#include "base/log.h"
#include "platform/windowserver.h"

namespace qo {

namespace {
constexpr int kLockScreenLevel = 400;
constexpr int kAddFlags = 7;
}  // namespace

LockScreenLayer::LockScreenLayer(std::shared_ptr<WindowServer> server, LogSink log)
    : server_(std::move(server)), log_(log ? std::move(log) : LogSink([](const QString& m) { systemLog(m); })) {}

bool LockScreenLayer::moveToLockScreenSpace(QWidget& window) {
  // Without a server, or without lock-screen space support, the failure is logged and the window
  // stays where it is.
  if (!server_ || !server_->hasLockScreenSpace()) {
    log_(QStringLiteral("SkyLight symbols missing"));
    return false;
  }
  const std::int32_t connection = server_->mainConnection();
  if (space_ == 0) {
    space_ = server_->createSpace(connection, 1, 0);
    server_->setSpaceAbsoluteLevel(connection, space_, kLockScreenLevel);
    if (space_ == 0) return false;
    server_->showSpaces(connection, {space_});
  }
  const auto windowNumber = static_cast<std::int64_t>(window.winId());
  const std::int32_t status = server_->addWindowsAndRemoveFromSpaces(connection, space_, {windowNumber}, kAddFlags);
  // The space and the add result are logged once per layer.
  if (!logged_) {
    logged_ = true;
    log_(QStringLiteral("lock screen layer %1, add result %2").arg(space_).arg(status));
  }
  return true;
}

}  // namespace qo
