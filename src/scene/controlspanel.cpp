/*
 * Builds the transport card: a glass card that holds the title lines, a full-screen toggle, the
 * scrubber and five transport buttons, all placed by the static layout(). The player's track, play
 * and mode signals call syncPlayer, which sets the titles and the button symbols; the app state's
 * expanded and presentation signals call syncState, which sets the toggle and the titles'
 * alignment and then relays out. relayout also runs from advance and paint and does nothing unless
 * the size or the expanded flag changed. The constructor runs both syncs once without animation,
 * so the first frame shows the present state.
 */
#include "scene/controlspanel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextOption>

#include <algorithm>
#include <cmath>

#include "nowplaying/player.h"
#include "state/appstate.h"
#include "state/settings.h"
#include "ui/frameclock.h"
#include "ui/glpainter.h"
#include "ui/paint.h"
#include "ui/paintedtexture.h"

namespace qo {
namespace {

// Every animation started here reads the shared frame clock, so it runs on the same time base that
// advance() is later given.
double now() { return ui::FrameClock::shared().now(); }

const QString& notPlaying() {
  static const QString t = QStringLiteral("Not playing");
  return t;
}
const QString& noArtist() {
  static const QString t = QStringLiteral("Spotify or Music");
  return t;
}

}  // namespace

// The two title lines: the track's name over its artist, elided to one line each,
// leading-aligned in the widget and centred full screen. A new track cross-fades them.
class ControlsPanel::Titles : public ui::SceneItem {
 public:
  static constexpr double kNameSize = 13, kArtistSize = 12, kArtistOpacity = 0.65;
  static ui::Animation crossFade() { return ui::Animation::easeInOut(0.3); }

  Titles() : nameFont_(ui::systemFont(kNameSize, QFont::DemiBold)), artistFont_(ui::systemFont(kArtistSize)) {
    name = QStringLiteral("titles");
    nameLine_ = QFontMetricsF(nameFont_).height();
    artistLine_ = QFontMetricsF(artistFont_).height();
  }

  // With `fade`, the two lines swap roles: current_ flips first, so the new texts go into the line
  // that fades in while the old one fades out. Without it, the texts replace the current line in
  // place.
  void setTexts(const QString& title, const QString& artist, bool fade) {
    const double t = now();
    if (fade) {
      current_ ^= 1;
      lines_[current_ ^ 1].opacity.set(0.0, crossFade(), t);
      // Snapped to 0 before it is animated to 1, so the fade starts from transparent even if an
      // earlier fade left this line part way.
      lines_[current_].opacity.set(0.0, ui::Animation::none(), t);
      lines_[current_].opacity.set(1.0, crossFade(), t);
      animationStarted();
    }
    Line& l = lines_[current_];
    l.rawName = title;
    l.rawArtist = artist;
    elide(l);
    update();
  }

  // Non-finite or negative widths count as 0. An unchanged width returns before any eliding;
  // otherwise both lines are elided again, including the one fading out.
  void setWidth(double width) {
    if (!std::isfinite(width)) width = 0;
    width = std::max(0.0, width);
    if (width == width_) return;
    width_ = width;
    for (Line& l : lines_) elide(l);
    update();
  }

  // 0 puts the lines at the leading edge and 0.5 centres them (see drawLine). The move takes
  // whatever animation is current at the call, such as the spring set up by toggleExpanded.
  void setAlignment(double alignment) {
    if (alignment == alignment_.target()) return;
    alignment_.set(alignment, ui::currentAnimation(), now());
    if (!ui::currentAnimation().isNone()) animationStarted();
    update();
  }

  QString shownName() const { return lines_[current_].name; }
  QString shownArtist() const { return lines_[current_].artist; }

  // `|=` lets every animation advance even after one has already reported motion; the result is
  // true while any of them still moves.
  bool advance(double t) override {
    bool moving = SceneItem::advance(t);
    moving |= alignment_.advance(t);
    for (Line& l : lines_) moving |= l.opacity.advance(t);
    return moving;
  }

  // The name and artist lines are centred as one block in the row's height. The fading-out line is
  // drawn first, so the current one lies on top, and the painter's opacity is put back at the end.
  void paint(ui::GlPainter& p) override {
    const double stack = nameLine_ + kTitleSpacing + artistLine_;
    const double top = (size().height() - stack) / 2;
    const double o = p.opacity();
    for (int i : {current_ ^ 1, current_}) {
      Line& l = lines_[i];
      const double a = std::clamp(l.opacity.value(), 0.0, 1.0);
      // A line at or below 0.001 is skipped, so a fully faded line costs no texture work.
      if (a <= 0.001) continue;
      drawLine(p, l.nameTexture, l.nameKey, l.name, QSizeF(l.nameWidth, nameLine_), nameFont_, top, o * a);
      drawLine(p, l.artistTexture, l.artistKey, l.artist, QSizeF(l.artistWidth, artistLine_), artistFont_,
               top + nameLine_ + kTitleSpacing, o * a * kArtistOpacity);
    }
    p.setOpacity(o);
  }

 private:
  struct Line {
    QString rawName, rawArtist, name, artist;
    double nameWidth = 0, artistWidth = 0;
    quint64 nameKey = 0, artistKey = 0;
    ui::PaintedTexture nameTexture, artistTexture;
    ui::Animated<double> opacity{1.0};
  };

  // Widths are measured on the elided text. Each key hashes the shown text together with its font
  // size, so a texture is painted again only when the text or size it shows changes.
  void elide(Line& l) {
    l.name = ui::elide(l.rawName, nameFont_, width_);
    l.artist = ui::elide(l.rawArtist, artistFont_, width_);
    l.nameWidth = QFontMetricsF(nameFont_).horizontalAdvance(l.name);
    l.artistWidth = QFontMetricsF(artistFont_).horizontalAdvance(l.artist);
    l.nameKey = ui::contentKey({static_cast<double>(qHash(l.name)), kNameSize});
    l.artistKey = ui::contentKey({static_cast<double>(qHash(l.artist)), kArtistSize});
  }

  // `line` is the text's advance and its font's line height, measured when the text changes.
  void drawLine(ui::GlPainter& p, ui::PaintedTexture& texture, quint64 key, const QString& text, QSizeF line,
                const QFont& font, double y, double opacity) {
    // Empty text draws nothing and leaves its texture as it was.
    if (text.isEmpty()) return;
    // Two pixels of room on each side keep glyph overhangs from being cut off; x later subtracts
    // the pad so the glyphs themselves line up with the edge.
    constexpr double pad = 2;
    const double width = line.width(), lineHeight = line.height();
    texture.ensure(p, key, QSizeF(std::ceil(width) + 2 * pad, lineHeight), [&](QPainter& painter) {
      painter.setFont(font);
      painter.setPen(Qt::white);
      // AlignAbsolute keeps left meaning left for right-to-left text too; the text's own direction
      // is still taken from the string.
      QTextOption option(Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignTop);
      option.setWrapMode(QTextOption::NoWrap);
      option.setTextDirection(text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
      painter.drawText(QRectF(pad, 0, width + 1, lineHeight), text, option);
    });
    if (texture.isEmpty()) return;
    const QSizeF s = texture.size();
    // Example: alignment 0.5, item width 300, text width 100 (texture 104): x = 0.5 × (300 − 100)
    // − 2 = 98, so the glyphs span 100 to 200, centred. The clamp keeps a spring overshoot from
    // pushing the text past either edge.
    const double x = std::clamp(alignment_.value(), 0.0, 1.0) * (size().width() - (s.width() - 2 * pad)) - pad;
    p.setOpacity(opacity);
    p.drawTexture(texture.texture(), QRectF(x, y, s.width(), s.height()));
  }

  QFont nameFont_, artistFont_;
  double nameLine_ = 0, artistLine_ = 0;
  Line lines_[2];
  int current_ = 0;
  double width_ = 0;
  ui::Animated<double> alignment_{0.0};
};

// Non-finite or negative sizes count as 0. The card is as tall as its content plus kPadY above and
// below and is centred in the height, so its top goes negative when the frame is shorter than the
// card.
ControlsPanel::Layout ControlsPanel::layout(QSizeF size, bool expanded) {
  const double w = std::isfinite(size.width()) ? std::max(0.0, size.width()) : 0;
  const double h = std::isfinite(size.height()) ? std::max(0.0, size.height()) : 0;
  const double rowH = trackRowHeight(expanded);
  const double content = rowH + kRowSpacing + ScrubberView::kHeight + kRowSpacing + kButtonSize.height();
  const double cardH = content + 2 * kPadY;
  Layout l;
  l.card = QRectF(0, (h - cardH) / 2, w, cardH);
  const double inner = std::max(0.0, w - 2 * kPadX);
  // Row rectangles are in the card's coordinates.
  l.trackRow = QRectF(kPadX, kPadY, inner, rowH);
  const double spacer = spacerWidth(expanded);
  l.spacer = QRectF(kPadX, kPadY + rowH / 2, spacer, 1);
  const double titlesX = kPadX + spacer + kRowSpacing;
  // The titles take the inner width minus the spacer, two row spacings and the full-screen button,
  // never less than 0.
  l.titles = QRectF(titlesX, kPadY, std::max(0.0, inner - spacer - 2 * kRowSpacing - kFullScreenButton), rowH);
  l.fullScreen = QRectF(kPadX + inner - kFullScreenButton, kPadY + (rowH - kFullScreenButton) / 2, kFullScreenButton,
                        kFullScreenButton);
  l.scrubber = QRectF(kPadX, l.trackRow.bottom() + kRowSpacing, inner, ScrubberView::kHeight);
  l.transportRow = QRectF(kPadX + kTransportPad, l.scrubber.bottom() + kRowSpacing,
                          std::max(0.0, inner - 2 * kTransportPad), kButtonSize.height());
  // Equal spacers share the free width: the five buttons spread edge to edge.
  const double step = std::max(0.0, l.transportRow.width() - kButtonSize.width()) / 4;
  for (size_t i = 0; i < 5; ++i)
    l.buttons[i] = QRectF(l.transportRow.x() + static_cast<double>(i) * step, l.transportRow.y(), kButtonSize.width(),
                          kButtonSize.height());
  return l;
}

ControlsPanel::ControlsPanel(const SceneEnv& env) : env_(env) {
  name = QStringLiteral("controls");
  // The rows are children of the card, so their frames are in the card's coordinates, as layout()
  // gives them.
  card_ = add<GlassItem>(env, GlassRole::widget);
  card_->setCornerRadius(kCornerRadius);
  card_->setAcceptsPointer(true);  // the card takes its clicks, so they never reach the scene below
  titles_ = card_->add<Titles>();
  fullScreen_ = card_->add<SymbolButton>(ui::Symbol::waveform, 14, QSizeF(kFullScreenButton, kFullScreenButton));
  fullScreen_->symbol().setColor(QColor::fromRgbF(1, 1, 1, 0.85f));
  fullScreen_->action = [this] { toggleExpanded(); };
  fullScreen_->name = QStringLiteral("fullScreen");
  scrubber_ = card_->add<ScrubberView>(env);

  struct Spec {
    ui::Symbol symbol;
    double size;
    const char* name;
  };
  const Spec specs[5] = {{ui::Symbol::repeat_, 15, "repeat"},
                         {ui::Symbol::backwardFill, 18, "previous"},
                         {ui::Symbol::playFill, 24, "playPause"},
                         {ui::Symbol::forwardFill, 18, "next"},
                         {ui::Symbol::shuffle, 15, "shuffle"}};
  for (size_t i = 0; i < 5; ++i) {
    buttons_[i] = card_->add<SymbolButton>(specs[i].symbol, specs[i].size, kButtonSize);
    buttons_[i]->name = QString::fromLatin1(specs[i].name);
  }
  // The player pointer is captured by value; without a player these three buttons do nothing.
  Player* player = env_.player;
  buttons_[0]->action = [player] {
    if (player) player->toggleRepeat();
  };
  buttons_[1]->action = [this] { previousTapped(); };
  buttons_[2]->action = [player] {
    if (player) player->togglePlayPause();
  };
  buttons_[3]->action = [this] { nextTapped(); };
  buttons_[4]->action = [player] {
    if (player) player->toggleShuffle();
  };

  // observer_ is the connections' context, so they end when the panel and its observer_ are
  // destroyed.
  if (player) {
    QObject::connect(player, &Player::trackChanged, &observer_, [this] { syncPlayer(); });
    QObject::connect(player, &Player::isPlayingChanged, &observer_, [this] { syncPlayer(); });
    QObject::connect(player, &Player::repeatingChanged, &observer_, [this] { syncPlayer(); });
    QObject::connect(player, &Player::shufflingChanged, &observer_, [this] { syncPlayer(); });
  }
  if (AppState* s = env_.state) {
    QObject::connect(s, &AppState::expandedChanged, &observer_, [this] { syncState(); });
    QObject::connect(s, &AppState::presentationChanged, &observer_, [this] { syncState(); });
  }
  // The first sync runs without animation, so the card starts in its state instead of moving into
  // it.
  ui::withAnimation(ui::Animation::none(), [this] {
    syncState();
    syncPlayer();
  });
}

ControlsPanel::~ControlsPanel() = default;

QString ControlsPanel::shownName() const { return titles_->shownName(); }
QString ControlsPanel::shownArtist() const { return titles_->shownArtist(); }

// The sentinel id stands for "no track", so going to no track and back also cross-fades. The fade
// needs an id shown before and a different one now: the first call never fades, and a play, repeat
// or shuffle change on the same track just rewrites the texts.
void ControlsPanel::syncPlayer() {
  Player* p = env_.player;
  const std::optional<Track>* track = p ? &p->track() : nullptr;
  const bool has = track && track->has_value();
  static const QString noTrack = QStringLiteral("\x1f<none>");
  const QString id = has ? (*track)->id : noTrack;
  const bool fade = shownId_.has_value() && *shownId_ != id;
  shownId_ = id;
  titles_->setTexts(has ? (*track)->name : notPlaying(), has ? (*track)->artist : noArtist(), fade);

  const bool repeating = p && p->repeating();
  const bool shuffling = p && p->shuffling();
  const bool playing = p && p->isPlaying();
  buttons_[0]->symbol().setSymbol(repeating ? ui::Symbol::repeatCircleFill : ui::Symbol::repeat_);
  buttons_[0]->symbol().setColor(QColor::fromRgbF(1, 1, 1, repeating ? 1.0f : static_cast<float>(kDimmed)));
  buttons_[2]->symbol().setSymbol(playing ? ui::Symbol::pauseFill : ui::Symbol::playFill, true);
  buttons_[4]->symbol().setColor(QColor::fromRgbF(1, 1, 1, shuffling ? 1.0f : static_cast<float>(kDimmed)));
}

// In the desktop presentation the full-screen button is hidden at once and disabled. Expanded
// centres the titles, otherwise they sit at the leading edge.
void ControlsPanel::syncState() {
  const bool expanded = env_.state && env_.state->expanded();
  const bool desktop = env_.state && env_.state->presentation() == Presentation::desktop;
  fullScreen_->setToolTip(expanded ? QStringLiteral("Back to widget") : QStringLiteral("Open full screen"));
  fullScreen_->setOpacity(desktop ? 0.0 : 1.0, ui::Animation::none());
  fullScreen_->setEnabled(!desktop);
  titles_->setAlignment(expanded ? 0.5 : 0.0);
  relayout();
}

// laidOut_ starts at (−1, −1), so the first call always lays out and skips update(). Every later
// call with the same size and expanded flag returns at once, which keeps the calls from advance
// and paint cheap.
void ControlsPanel::relayout() {
  const bool expanded = env_.state && env_.state->expanded();
  const QSizeF s = size();
  if (s == laidOut_ && expanded == laidOutExpanded_) return;
  const bool first = laidOut_.width() < 0;
  laidOut_ = s;
  laidOutExpanded_ = expanded;
  // Rows follow the present size; texts are elided for the size the panel is heading to.
  const Layout l = layout(s, expanded);
  const ui::Animation none = ui::Animation::none();
  card_->setFrame(l.card, none);
  titles_->setFrame(l.titles, none);
  titles_->setWidth(layout(targetFrame().size(), expanded).titles.width());
  fullScreen_->setFrame(l.fullScreen, none);
  scrubber_->place(l.scrubber, none);
  for (size_t i = 0; i < 5; ++i) buttons_[i]->setFrame(l.buttons[i], none);
  if (!first) update();
}

// Relays out after the base advance, so the rows follow a size its animation has just changed;
// only the base's motion is reported.
bool ControlsPanel::advance(double t) {
  const bool moving = SceneItem::advance(t);
  relayout();
  return moving;
}

// A size set since the last advance is laid out before the frame is drawn.
void ControlsPanel::paint(ui::GlPainter&) { relayout(); }

// The spring follows the motion setting, or bouncy without defaults. Collapsing also turns off
// lyrics and settings inside the same animation.
void ControlsPanel::toggleExpanded() {
  AppState* s = env_.state;
  if (!s) return;
  const ui::Animation spring = env_.defaults ? motionSpring(currentMotion(*env_.defaults)) : motionSpring(Motion::bouncy);
  ui::withAnimation(spring, [s] {
    s->setExpanded(!s->expanded());
    if (!s->expanded()) {
      s->setShowLyrics(false);
      s->setShowSettings(false);
    }
  });
}

// Counts the tap, bounces the symbol and sends the command when there is a player.
void ControlsPanel::previousTapped() {
  ++prevTaps_;
  buttons_[1]->symbol().bounce();
  if (env_.player) env_.player->send(QStringLiteral("previous track"));
}

void ControlsPanel::nextTapped() {
  ++nextTaps_;
  buttons_[3]->symbol().bounce();
  if (env_.player) env_.player->send(QStringLiteral("next track"));
}

}  // namespace qo
