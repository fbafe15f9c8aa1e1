/*
 * Decides whether a scene item will be seen, and folds the state, player and settings change
 * signals into one deferred check. Each watched signal only calls schedule. The check then runs
 * from a zero-delay timer, so a burst of signals in one event gives one call.
 */
#include "scene/scenewatch.h"

#include <QTimer>

#include "nowplaying/player.h"
#include "platform/defaults.h"
#include "state/appstate.h"
#include "ui/sceneitem.h"

namespace qo {

bool willShow(const ui::SceneItem& item) {
  if (!item.renderer()) return false;
  for (const ui::SceneItem* i = &item; i; i = i->parent())
    if (!i->isPresent() || i->targetOpacity() <= 0.001) return false;
  return true;
}

SceneWatch::SceneWatch(const SceneEnv& env, std::function<void()> check, QObject* parent)
    : QObject(parent), check_(std::move(check)) {
  auto later = [this] { schedule(); };
  if (AppState* s = env.state) {
    connect(s, &AppState::presentationChanged, this, later);
    connect(s, &AppState::activeChanged, this, later);
    connect(s, &AppState::expandedChanged, this, later);
    connect(s, &AppState::showLyricsChanged, this, later);
    connect(s, &AppState::showSettingsChanged, this, later);
    connect(s, &AppState::uiVisibleChanged, this, later);
    connect(s, &AppState::displayAsleepChanged, this, later);
    connect(s, &AppState::powerChanged, this, later);
  }
  if (Player* p = env.player) {
    connect(p, &Player::trackChanged, this, later);
    connect(p, &Player::isPlayingChanged, this, later);
  }
  if (Defaults* d = env.defaults) connect(d, &Defaults::changed, this, later);
}

void SceneWatch::schedule() {
  // A check is already queued for this turn, so further signals add nothing.
  if (pending_) return;
  pending_ = true;
  QTimer::singleShot(0, this, [this] {
    // Cleared before the check runs, so a check that changes state can queue another.
    pending_ = false;
    if (check_) check_();
  });
}

}  // namespace qo
