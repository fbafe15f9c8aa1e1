#pragma once

#include <QObject>

#include <memory>

class QSystemTrayIcon;
class QMenu;

namespace qo {

class AppState;
class Player;

// The status item with its icon and menu.
class MenuBarController : public QObject {
  Q_OBJECT

 public:
  MenuBarController(AppState& state, Player& player, QObject* parent = nullptr);
  ~MenuBarController() override;

 private:
  AppState& state_;
  Player& player_;
  std::unique_ptr<QMenu> menu_;
  QSystemTrayIcon* tray_ = nullptr;
};

}  // namespace qo
