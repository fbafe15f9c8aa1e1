#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <limits>
#include <memory>
#include <optional>

#include "base/scheduler.h"
#include "ui/animation.h"

namespace qo {

class AppState;
class Clock;
class Defaults;
class LyricsModel;
class Player;

namespace ui {
class FrameClock;
class PaintedButton;
}  // namespace ui

// The invitation card: why these lyrics need timing and three buttons. It lies on the
// themed solid panel, inside 8 points of margin for the panel's shadow.
class SyncInviteView : public QWidget {
  Q_OBJECT

 public:
  SyncInviteView(const QString& song, std::function<void()> sync, std::function<void()> later,
                 std::function<void()> never, std::shared_ptr<Defaults> defaults, Player* player,
                 QWidget* parent = nullptr);

  static constexpr int kCardWidth = 330;
  static constexpr int kMargin = 8;

  static QString message(const QString& song);
  ui::PaintedButton* syncButton() const { return sync_; }
  ui::PaintedButton* laterButton() const { return later_; }
  ui::PaintedButton* neverButton() const { return never_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString song_;
  std::shared_ptr<Defaults> defaults_;
  QPointer<Player> player_;
  ui::PaintedButton* sync_;
  ui::PaintedButton* later_;
  ui::PaintedButton* never_;
  double textTop_ = 0, textHeight_ = 0, titleHeight_ = 0;
};

// Invites the user, once per song in a run and at most every ten minutes, to time a
// song whose lyrics are untimed: a card slides down from under the status icon and
// hides by itself after 20 s. Main thread only.
class SyncInvite : public QObject {
  Q_OBJECT

 public:
  // The status icon's frame in screen coordinates; none when the tray tells nothing.
  using Anchor = std::function<std::optional<QRect>()>;

  struct Options {
    LyricsModel* lyrics = nullptr;
    Player* player = nullptr;
    AppState* appState = nullptr;
    std::shared_ptr<Defaults> defaults;
    bool demo = false;
    // The session's screen-locked flag, as last heard (never a query that waits).
    std::function<bool()> screenIsLocked;
    Scheduler* scheduler = nullptr;
    const Clock* clock = nullptr;
    ui::FrameClock* frames = nullptr;
    // "Sync now": opens the timing window.
    std::function<void()> openTiming;
    // The screens' full and available rectangles in the system's order, and the
    // pointer's position; the real screens unless a test gives its own.
    struct Screen {
      QRect frame;
      QRect available;
    };
    std::function<QList<Screen>()> screens;
    std::function<std::optional<QPoint>()> pointer;
  };

  SyncInvite(Anchor anchor, Options options, QObject* parent = nullptr);
  ~SyncInvite() override;

  // The options of the running application.
  static Options standardOptions();

  static constexpr double kSettle = 6.0;
  static constexpr double kSpacing = 600.0;
  static constexpr double kShownFor = 20.0;

  void evaluate();
  void fire(const QString& trackId);
  void show(const QString& song);
  void hide();
  bool remindersOn() const;
  bool screenIsLocked() const;

  // Where a card of `size` goes: centred under the icon and kept 8 points inside the
  // available area (the right edge wins), its top 6 points below the area's top; at the
  // area's top right without an icon.
  static QRect cardFrame(const std::optional<QRect>& icon, const QRect& available, QSize size);
  // The screen for the card: the first whose frame meets the icon, else the first; the
  // one under the pointer when there is no icon.
  static std::optional<Options::Screen> chooseScreen(const std::optional<QRect>& icon, const QList<Options::Screen>& screens,
                                                     const std::optional<QPoint>& pointer);

  QWidget* panel() const { return panel_; }
  SyncInviteView* card() const { return card_; }
  const QSet<QString>& asked() const { return asked_; }
  bool pending() const { return pending_ && pending_->isActive(); }

 private:
  void animate();

  Anchor anchor_;
  Options options_;
  QPointer<QWidget> panel_;
  QPointer<SyncInviteView> card_;
  QSet<QString> asked_;
  double lastShown_ = -std::numeric_limits<double>::infinity();
  TimerHandle pending_;
  TimerHandle hideWork_;
  QMetaObject::Connection subStatus_, subTimed_;
  // The slide and fade.
  ui::Animated<double> slide_{0.0};  // 0 up and clear, 1 in place
  QRect place_;
  bool hiding_ = false;
};

}  // namespace qo
