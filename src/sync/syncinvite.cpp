/*
 * Builds and shows the invitation to time untimed lyrics. SyncInviteView lays out a fixed-size
 * card once in its constructor and paints the title and message over the themed glass. SyncInvite
 * listens for lyrics changes, waits kSettle seconds, rechecks the player, lyrics and lock state in
 * fire, and then shows the card in a frameless always-on-top panel. The panel is made once and
 * reused; each showing replaces the card, slides it in through the frame clock, and arms a timer
 * that hides it again.
 */
#include "sync/syncinvite.h"

#include <QCursor>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cmath>

#include "base/clock.h"
#include "lyrics/lyricsmodel.h"
#include "nowplaying/player.h"
#include "platform/defaults.h"
#include "platform/platform.h"
#include "platform/sessionlock.h"
#include "state/appinfo.h"
#include "state/appstate.h"
#include "state/settings.h"
#include "sync/lyricsyncwindow.h"
#include "theme/glass.h"
#include "ui/button.h"
#include "ui/frameclock.h"
#include "ui/paint.h"
#include "ui/symbols.h"

namespace qo {

namespace {

constexpr double kPadding = 14;
constexpr double kSpacing = 9;
constexpr double kRadius = 18;
constexpr int kSlide = 40;

QFont titleFont() { return ui::systemFont(13.5, QFont::Bold); }
QFont textFont() { return ui::systemFont(11.5); }

// Two buttons share this look, differing only in fill, text colour, weight and horizontal padding.
ui::ButtonLook capsule(const QColor& fill, const QColor& text, QFont::Weight weight, double padX) {
  ui::ButtonLook l;
  l.fill = fill;
  l.text = text;
  l.fontSize = 11.5;
  l.weight = weight;
  l.padding = QMarginsF(padX, 5, padX, 5);
  return l;  // no radius: a capsule
}

}  // namespace

// --- The card ----------------------------------------------------------------------------

QString SyncInviteView::message(const QString& song) {
  // The song name is put between curly quotes, so a song called Hey gives a text that starts with
  // the quoted title followed by " has lyrics, ...".
  return QStringLiteral("\u201C") + song +
         QStringLiteral("\u201D has lyrics, but nobody's timed them yet, so they won't follow along. Time them in one "
                        "listen, then share them with LRCLIB so everyone gets them.");
}

SyncInviteView::SyncInviteView(const QString& song, std::function<void()> sync, std::function<void()> later,
                               std::function<void()> never, std::shared_ptr<Defaults> defaults, Player* player,
                               QWidget* parent)
    : QWidget(parent), song_(song), defaults_(std::move(defaults)), player_(player) {
  setAttribute(Qt::WA_TranslucentBackground);
  // Each button's click runs the callback handed in, moved into the connection; the card itself
  // decides nothing about what the buttons do.
  sync_ = new ui::PaintedButton(QStringLiteral("Sync now"),
                                capsule(QColor::fromRgbF(1, 1, 1, 0.9f), Qt::black, QFont::DemiBold, 12), this);
  later_ = new ui::PaintedButton(QStringLiteral("Not now"),
                                 capsule(QColor::fromRgbF(1, 1, 1, 0.12f), Qt::white, QFont::Medium, 10), this);
  ui::ButtonLook plain;
  plain.fontSize = 10.5;
  plain.text = QColor::fromRgbF(1, 1, 1, 0.55f);
  plain.padding = QMarginsF(0, 5, 0, 5);
  never_ = new ui::PaintedButton(QStringLiteral("Never remind me again"), plain, this);
  connect(sync_, &QAbstractButton::clicked, this, std::move(sync));
  connect(later_, &QAbstractButton::clicked, this, std::move(later));
  connect(never_, &QAbstractButton::clicked, this, std::move(never));

  // Top to bottom: the title row, the text, the buttons.
  const double inner = kCardWidth - 2 * kPadding;
  // Here kSpacing is the 9-point gap of this file, not SyncInvite::kSpacing. The layout stacks
  // from y = 8 + 14 = 22, and the inner width is 330 - 28 = 302.
  const double x = kMargin + kPadding;
  double y = kMargin + kPadding;
  // The title row is as tall as the taller of the title font and the 15-point badge symbol, so
  // neither is clipped when paintEvent centres both on it.
  titleHeight_ = std::max(QFontMetricsF(titleFont()).height(), ui::symbolSize(ui::Symbol::textBadgeCheckmark, 15).height());
  y += titleHeight_ + kSpacing;
  textTop_ = y;
  // The wrapped height is measured at the inner width with an effectively unlimited height.
  // paintEvent draws the text into exactly this box, so both must keep using the same font and
  // width.
  textHeight_ = QFontMetricsF(textFont())
                    .boundingRect(QRectF(0, 0, inner, 1e6), Qt::TextWordWrap, message(song_))
                    .height();
  y += textHeight_ + kSpacing;
  const QSize s = sync_->sizeHint(), l = later_->sizeHint(), n = never_->sizeHint();
  // The three buttons are centred vertically on one row as tall as the tallest. "Sync now" sits at
  // the left, "Not now" sits 8 points after it, and "Never remind me again" is flush with the
  // right inner edge.
  const int rowH = std::max({s.height(), l.height(), n.height()});
  const double mid = y + rowH / 2.0;
  sync_->setGeometry(int(x), int(std::round(mid - s.height() / 2.0)), s.width(), s.height());
  later_->setGeometry(int(x) + s.width() + 8, int(std::round(mid - l.height() / 2.0)), l.width(), l.height());
  never_->setGeometry(int(x + inner) - n.width(), int(std::round(mid - n.height() / 2.0)), n.width(), n.height());
  y += rowH + kPadding + kMargin;
  // The widget includes the 8-point margin on every side for the panel's shadow, so its width is
  // 346 and its height is the rounded-up bottom of the stack.
  setFixedSize(kCardWidth + 2 * kMargin, int(std::ceil(y)));
}

void SyncInviteView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  AppGlass glass;
  glass.role = GlassRole::settings;
  // Without defaults the glass keeps its default settings; without a player it keeps its default
  // palette.
  if (defaults_) glass.settings = GlassSettings::read(*defaults_);
  if (player_) glass.palette = player_->palette();
  const QRectF card(kMargin, kMargin, kCardWidth, height() - 2 * kMargin);
  paintAppGlass(p, ui::roundedRect(card, kRadius), glass);

  const double x = kMargin + kPadding;
  const double inner = kCardWidth - 2 * kPadding;
  const double y = kMargin + kPadding;
  const QSizeF sym = ui::symbolSize(ui::Symbol::textBadgeCheckmark, 15, QFont::DemiBold);
  ui::drawSymbol(p, ui::Symbol::textBadgeCheckmark, QPointF(x + sym.width() / 2, y + titleHeight_ / 2), 15, Qt::white,
                 QFont::DemiBold);
  p.setPen(Qt::white);
  p.setFont(titleFont());
  p.drawText(QRectF(x + sym.width() + 8, y, inner - sym.width() - 8, titleHeight_),
             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QStringLiteral("Help time these lyrics?"));
  // The song title comes from the music app: plain text.
  p.setPen(QColor::fromRgbF(1, 1, 1, 0.75f));
  p.setFont(textFont());
  p.drawText(QRectF(x, textTop_, inner, textHeight_), Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, message(song_));
}

// --- The invitation ------------------------------------------------------------------------

SyncInvite::Options SyncInvite::standardOptions() {
  Options o;
  o.lyrics = &LyricsModel::shared();
  o.player = &Player::shared();
  o.appState = &AppState::shared();
  o.defaults = Platform::current().defaults;
  o.demo = demoMode();
  // One lock flag is made on the first call and shared by the options of every later call; the
  // lambda reads it through the static.
  static SessionLockFlag* flag = new SessionLockFlag(Platform::current().sessionLock);
  o.screenIsLocked = [] { return flag->locked(); };
  o.openTiming = [] { LyricSyncWindow::shared().show(); };
  return o;
}

SyncInvite::SyncInvite(Anchor anchor, Options options, QObject* parent)
    : QObject(parent), anchor_(std::move(anchor)), options_(std::move(options)) {
  // Any dependency left null is filled with the application-wide one, so tests can inject only
  // what they need.
  if (!options_.scheduler) options_.scheduler = &Scheduler::main();
  if (!options_.clock) options_.clock = &SteadyClock::instance();
  if (!options_.frames) options_.frames = &ui::FrameClock::shared();
  if (!options_.screens) {
    options_.screens = [] {
      QList<Options::Screen> out;
      for (QScreen* s : QGuiApplication::screens()) out.append({s->geometry(), s->availableGeometry()});
      return out;
    };
  }
  if (!options_.pointer) options_.pointer = []() -> std::optional<QPoint> { return QCursor::pos(); };
  // The queued connection runs evaluate from the event loop after the emitting code has returned,
  // so it sees the model's final state rather than a half-applied change.
  if (options_.lyrics) {
    // Each change of the lyrics state, delivered once the change has landed.
    subStatus_ = connect(options_.lyrics, &LyricsModel::statusChanged, this, &SyncInvite::evaluate, Qt::QueuedConnection);
    subTimed_ =
        connect(options_.lyrics, &LyricsModel::timedByYouChanged, this, &SyncInvite::evaluate, Qt::QueuedConnection);
  }
  // The constructor checks once against what is already playing, since no signal may arrive for
  // it.
  evaluate();  // the current state
}

SyncInvite::~SyncInvite() {
  // Both timer callbacks also hold a QPointer guard. The panel has no parent, so it is deleted
  // here, and the card, as its child, goes with it.
  cancelTimer(pending_);
  cancelTimer(hideWork_);
  delete panel_;
}

// Only a stored false turns reminders off; anything that is not a boolean counts as on.
bool SyncInvite::remindersOn() const {
  // With no defaults store there is nothing that could turn reminders off.
  if (!options_.defaults) return true;
  const QVariant v = options_.defaults->object(keys::syncReminders);
  return v.typeId() != QMetaType::Bool || v.toBool();
}

bool SyncInvite::screenIsLocked() const { return options_.screenIsLocked && options_.screenIsLocked(); }

void SyncInvite::evaluate() {
  // Cancelling first means each new change restarts the 6-second settle, so a burst of changes
  // yields at most one check.
  cancelTimer(pending_);
  if (!remindersOn()) return;
  // Outside demo mode the invitation needs lyrics to be enabled in the settings.
  if (!options_.demo && !(options_.defaults && options_.defaults->boolValue(keys::lyricsEnabled))) return;
  if (!options_.player) return;
  const auto& track = options_.player->track();
  // A track that has already been asked about in this run is never scheduled again.
  if (!track || asked_.contains(track->id)) return;
  QPointer<SyncInvite> self(this);
  pending_ = options_.scheduler->after(kSettle, [self, id = track->id] {
    if (self) self->fire(id);
  });
}

void SyncInvite::fire(const QString& trackId) {
  // Everything is checked again because the player, lyrics or lock state may have changed during
  // the settle delay.
  if (!remindersOn() || !options_.player) return;
  const auto& track = options_.player->track();
  // If the track changed while waiting, this stale callback does nothing; the newer track has its
  // own pending evaluation.
  if (!track || track->id != trackId) return;
  if (!options_.player->isPlaying()) return;
  if (!options_.lyrics || options_.lyrics->status() != LyricsStatus::plain || options_.lyrics->timedByYou()) return;
  if (screenIsLocked() || (options_.appState && options_.appState->onLockScreen())) return;
  // Here kSpacing is SyncInvite::kSpacing, 600 seconds. lastShown_ starts at minus infinity, so
  // the first invitation always passes; after a showing at t = 100, nothing shows again before t =
  // 700. The negated form also rejects a NaN difference.
  if (!(options_.clock->now() - lastShown_ > kSpacing)) return;
  // The track is marked as asked before show, so it stays asked even if show then finds no screen.
  asked_.insert(trackId);
  show(track->name);
}

std::optional<SyncInvite::Options::Screen> SyncInvite::chooseScreen(const std::optional<QRect>& icon,
                                                                    const QList<Options::Screen>& screens,
                                                                    const std::optional<QPoint>& pointer) {
  if (screens.isEmpty()) return std::nullopt;
  // With an icon, the first screen whose frame meets it wins and the pointer is ignored; without
  // one, the first screen containing the pointer wins. If nothing matches, the first screen in
  // system order is used.
  for (const auto& s : screens) {
    if (icon && s.frame.intersects(*icon)) return s;
    if (!icon && pointer && s.frame.contains(*pointer)) return s;
  }
  return screens.first();
}

QRect SyncInvite::cardFrame(const std::optional<QRect>& icon, const QRect& available, QSize size) {
  const int w = size.width(), h = size.height();
  // For example, with available = (0, 25, 1440, 875) and size 346x200, right is 1440 - 346 - 8 =
  // 1086. An icon at x 1000 with width 24 gives 1012 - 173 = 839, which lies inside [8, 1086]. An
  // icon centred at 1430 would give 1257, which is clamped to 1086. The top is at 25 + 6 = 31.
  const int right = available.x() + available.width() - w - 8;
  int x = right;
  if (icon) {
    x = int(std::lround(icon->x() + icon->width() / 2.0 - w / 2.0));
    x = std::max(x, available.x() + 8);
    // The right clamp is applied last, so when the area is narrower than the card plus 16 points,
    // the right edge wins over the left.
    x = std::min(x, right);
  }
  return {x, available.y() + 6, w, h};
}

void SyncInvite::show(const QString& song) {
  // Tray hosts on Linux often tell nothing about the icon: the card then goes to the top
  // right of the screen under the pointer.
  const std::optional<QRect> icon = anchor_ ? anchor_() : std::nullopt;
  const auto screen = chooseScreen(icon, options_.screens(), options_.pointer());
  if (!screen) return;
  // The spacing clock only starts once a screen was found and the card is really going up.
  lastShown_ = options_.clock->now();

  QPointer<SyncInvite> self(this);
  // A fresh card is built for each showing. Its callbacks hold a QPointer to this object, so
  // clicks after its destruction only run the parts that don't need it. "Never" writes false to
  // the setting that remindersOn reads, which blocks every later evaluate and fire.
  auto* card = new SyncInviteView(
      song,
      [self, open = options_.openTiming] {
        if (self) self->hide();
        if (open) open();
      },
      [self] {
        if (self) self->hide();
      },
      [self, defaults = options_.defaults] {
        if (defaults) defaults->set(keys::syncReminders, false);
        if (self) self->hide();
      },
      options_.defaults, options_.player);

  if (!panel_) {
    panel_ = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                      Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint);
    panel_->setAttribute(Qt::WA_TranslucentBackground);
    panel_->setAttribute(Qt::WA_ShowWithoutActivating);
    panel_->setAttribute(Qt::WA_QuitOnClose, false);
  }
  // The previous card, if still alive, is replaced rather than stacked; card_ is a QPointer, so
  // this is a no-op when it is already gone.
  delete card_;
  card->setParent(panel_);
  card->move(0, 0);
  card->show();
  card_ = card;

  place_ = cardFrame(icon, screen->available, card->size());
  panel_->setFixedSize(card->size());
  // The panel starts 40 points above its place and fully transparent. The slide is first set to 0
  // without animation, so an earlier value can't leak in, and is then animated to 1 over 0.35 s.
  panel_->move(place_.topLeft() - QPoint(0, kSlide));
  panel_->setWindowOpacity(0);
  // Clearing hiding_ takes over from a hide still in progress, so its last frame won't hide the
  // new card.
  hiding_ = false;
  slide_.set(0.0, ui::Animation::none(), options_.frames->now());
  panel_->show();
  slide_.set(1.0, ui::Animation::easeInOut(0.35), options_.frames->now());
  animate();

  cancelTimer(hideWork_);
  // The auto-hide timer is replaced on every showing, so the card always stays up for a full 20 s
  // from its latest show.
  hideWork_ = options_.scheduler->after(kShownFor, [self] {
    if (self) self->hide();
  });
}

void SyncInvite::hide() {
  cancelTimer(hideWork_);
  // Doing nothing when already hiding keeps a second hide from restarting the fade.
  if (!panel_ || !panel_->isVisible() || hiding_) return;
  hiding_ = true;
  // Pinning the animation at its current value first lets a hide during the slide-in fade out from
  // wherever the card got to, over 0.2 s.
  slide_.set(slide_.value(), ui::Animation::none(), options_.frames->now());
  slide_.set(0.0, ui::Animation::easeInOut(0.2), options_.frames->now());
  animate();
}

// Showing slides the card down 40 points while it fades in; hiding only fades it.
void SyncInvite::animate() {
  // The frame clock calls this every frame while it returns true; returning false once the slide
  // settles stops the requests.
  options_.frames->request(panel_, [this](double now) {
    if (!panel_) return false;
    const bool moving = slide_.advance(now);
    const double k = std::clamp(slide_.value(), 0.0, 1.0);
    panel_->setWindowOpacity(k);
    // While hiding, only the opacity changes, so the card fades where it stands instead of sliding
    // back up.
    if (!hiding_) panel_->move(place_.x(), place_.y() - int(std::lround(kSlide * (1 - k))));
    // At the end of a hide the panel is hidden and the flag is reset, ready for the next show.
    if (!moving && hiding_) {
      panel_->hide();
      hiding_ = false;
    }
    return moving;
  });
}

}  // namespace qo
