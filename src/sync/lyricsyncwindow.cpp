/*
 * Lays out and draws a fixed-size window for timing a song's lyrics, driven by a
 * LyricSyncSession's phase, marks and notice, the lyrics model and the player. relayout throws
 * away all drawn items and rebuilds texts, symbols, boxes and button placements for one of four
 * contents; paintEvent then only replays those lists, plus the live position, spinner and line
 * list. The line list measures each lyric once in prepareRows, draws only visible rows into an
 * offscreen layer faded at both edges, and scrolls through an animated value that is advanced by
 * frame-clock callbacks from wantFrames. LyricSyncWindow wraps one view in a top-level window that
 * is created on the first show and reused afterwards.
 */
#include "sync/lyricsyncwindow.h"

#include <QApplication>
#include <QCursor>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPaintEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "base/numbers.h"
#include "lyrics/lyricsmodel.h"
#include "nowplaying/player.h"
#include "sync/thankyoucard.h"
#include "ui/button.h"
#include "ui/frameclock.h"
#include "ui/paint.h"
#include "ui/systemcolors.h"

namespace qo {

namespace {

namespace C = ui::SystemColor;
using Kind = LyricSyncSession::Phase::Kind;

// The window manager draws the title bar above the content, so the content starts
// with the same margin as at the bottom.
constexpr double kPadLeft = 22, kPadRight = 22, kPadTop = 20, kPadBottom = 20;
// Width between the two side pads; every layout method treats it as the full width for its texts
// and boxes.
constexpr double kContentWidth = LyricSyncView::kWidth - kPadLeft - kPadRight;
// Empty space above the first row and below the last one, so the first and last rows can sit away
// from the faded edges of the list.
constexpr double kListPadding = 120;
constexpr double kRowSpacing = 10;
// Column left of each row where its mark time is right-aligned; row text starts at kMarkColumn +
// kMarkGap, which is 54.
constexpr double kMarkColumn = 44;
constexpr double kMarkGap = 10;
// Wrap width for row text, used both when measuring in prepareRows and when preparing static texts
// in rowText; the two must agree or rows overlap or leave gaps.
constexpr double kRowTextWidth = kContentWidth - kMarkColumn - kMarkGap;

// Plain white with alpha a, from 0 (clear) to 1 (opaque).
QColor white(double a) { return QColor::fromRgbF(1, 1, 1, static_cast<float>(a)); }

QFont sysFont(double size, QFont::Weight weight = QFont::Normal) { return ui::systemFont(size, weight); }

// An empty text still takes one line's height, so stacked items keep their spacing; the 1e7 height
// leaves the wrap unbounded vertically.
double wrappedHeight(const QString& text, const QFont& f, double width) {
  if (text.isEmpty()) return QFontMetricsF(f).height();
  return QFontMetricsF(f).boundingRect(QRectF(0, 0, width, 1e7), Qt::TextWordWrap, text).height();
}

// Pads values under 10 with a zero: 7 gives "07", 42 gives "42".
QString twoDigits(long long v) { return v < 10 ? u'0' + QString::number(v) : QString::number(v); }

}  // namespace

// --- Pure rules ------------------------------------------------------------------------

LyricSyncView::Content LyricSyncView::contentFor(Kind phase, bool hasLines) {
  // Ready with lines shows the intro and ready without lines shows the status message; every phase
  // other than ready and tapping (done, sharing, shared and failed in layoutDone) shows the done
  // content.
  switch (phase) {
    case Kind::ready: return hasLines ? Content::intro : Content::statusMessage;
    case Kind::tapping: return Content::tapping;
    default: return Content::done;
  }
}

// Loading is checked first; lyrics timed by the user and already synced lyrics both mean there is
// nothing to do, and any other status gets the no-lyrics explanation.
QString LyricSyncView::statusMessage(LyricsStatus status, bool timedByYou) {
  if (status == LyricsStatus::loading) return QStringLiteral("Loading this song's lyrics\u2026");
  if (timedByYou || status == LyricsStatus::synced)
    return QStringLiteral("This song's lyrics are already timed, so there's nothing to do here.");
  return QStringLiteral(
      "There are no lyrics to time for this song. Play a song whose lyrics aren't timed yet (with Settings \u2192 "
      "Lyrics \u2192 Show on), and this window will pick it up.");
}

QString LyricSyncView::introLead(bool timedByYou) {
  if (timedByYou) return QStringLiteral("You've already timed this song. Doing it again replaces your timing.");
  return QStringLiteral(
      "These lyrics aren't timed yet, so they just sit there instead of following the song. You can fix that in one "
      "listen.");
}

QString LyricSyncView::introHowTo() {
  return QStringLiteral(
      "Press Start and the song goes back to the beginning. Then press Space for each line as it comes up. Made a "
      "mistake? Press Backspace to redo the last line.");
}

QString LyricSyncView::savedText(bool saved) {
  if (saved) return QStringLiteral("Saved on this computer, so this song follows along from now on.");
  return QStringLiteral("This timing couldn't be saved on this computer, so it can't follow along or be shared.");
}

QString LyricSyncView::sharingText() {
  return QStringLiteral("Sharing\u2026 (solving LRCLIB's anti-spam puzzle, a few seconds)");
}

// Seconds are formatted with two decimals and zero-padded to five characters: if the split gives
// minute 1 and seconds 5.3, formatFixed gives "5.30", padding makes "05.30" and the result is
// "1:05.30". When the split yields nothing, an en dash is shown.
QString LyricSyncView::markText(double mark) {
  const auto ms = minutesAndSeconds(mark);
  if (!ms) return QStringLiteral("\u2013");
  QString seconds = QString::fromStdString(num::formatFixed(ms->second, 2));
  while (seconds.size() < 5) seconds.prepend(u'0');
  return QString::number(ms->first) + u':' + seconds;
}

// Seconds come from the truncated whole position, so fractions drop: 125.9 gives whole 125 and 125
// % 60 = 5, shown as "05" after the minute.
QString LyricSyncView::positionText(double position) {
  const auto ms = minutesAndSeconds(position);
  if (!ms) return QStringLiteral("\u2013:\u2013\u2013");
  const auto whole = static_cast<long long>(position);
  return QString::number(ms->first) + u':' + twoDigits(whole % 60);
}

// The row whose index equals the mark count is the next one to tap and is drawn large, bold and
// opaque; rows before it are timed and dimmed to 0.4, rows after it sit at 0.65. The sizes and
// weights match the fonts prepareRows and paintList use.
LyricSyncView::RowStyle LyricSyncView::rowStyle(qsizetype row, qsizetype marks) {
  if (row == marks) return {17, QFont::Bold, 1.0};
  if (row < marks) return {13.5, QFont::Medium, 0.4};
  return {13.5, QFont::Medium, 0.65};
}

// --- The view --------------------------------------------------------------------------

LyricSyncView::LyricSyncView(Sources sources, QWidget* parent) : QWidget(parent), src_(sources) {
  // Falls back to the shared frame clock, since everything below dereferences src_.frames.
  if (!src_.frames) src_.frames = &ui::FrameClock::shared();
  setFixedSize(kWidth, kHeight);
  // Strong focus lets Space, Return and Backspace reach keyPressEvent.
  setFocusPolicy(Qt::StrongFocus);
  // paintEvent fills its whole dirty rectangle itself, so Qt need not clear the widget first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAutoFillBackground(false);

  // Buttons that change the session run through focusAfter so focus returns to the view; a focused
  // button would otherwise take the next Space press instead of tapping. Start and Start over both
  // call start().
  start_ = makeButton(QStringLiteral("Start"), true, true, [this] { focusAfter([this] { src_.session->start(); }); });
  startOver_ =
      makeButton(QStringLiteral("Start over"), false, false, [this] { focusAfter([this] { src_.session->start(); }); });
  undo_ = makeButton(QStringLiteral("Undo  \u232B"), false, false,
                     [this] { focusAfter([this] { src_.session->undo(); }); });
  tap_ = makeButton(QStringLiteral("Tap  (Space)"), true, true, [this] { focusAfter([this] { src_.session->tap(); }); });
  // Redo, Share and Try again leave focus where it is.
  redo_ = makeButton(QStringLiteral("Redo the timing"), false, false, [this] { src_.session->load(); });
  share_ = makeButton(QStringLiteral("Share with LRCLIB"), true, false, [this] { src_.session->share(); });
  tryAgain_ = makeButton(QStringLiteral("Try again"), false, false, [this] { src_.session->share(); });

  // The card's callback clears thanks_ and dismisses it.
  card_ = new ThankYouCard([this] { hideThanks(); }, *src_.frames, this);

  LyricSyncSession* s = src_.session;
  // showThanks acts only on the shared phase; relayout then raises the card above the buttons it
  // has just shown.
  connect(s, &LyricSyncSession::phaseChanged, this, [this] {
    showThanks();
    relayout();
  });
  connect(s, &LyricSyncSession::marksChanged, this, &LyricSyncView::relayout);
  connect(s, &LyricSyncSession::noticeChanged, this, &LyricSyncView::relayout);
  connect(s, &LyricSyncSession::loaded, this, &LyricSyncView::relayout);
  if (src_.lyrics) {
    connect(src_.lyrics, &LyricsModel::statusChanged, this, &LyricSyncView::relayout);
    connect(src_.lyrics, &LyricsModel::timedByYouChanged, this, &LyricSyncView::relayout);
    // Lyric text and track changes go through reloadIfReady, which compares them with the last
    // values seen.
    connect(src_.lyrics, &LyricsModel::plainTextChanged, this, &LyricSyncView::reloadIfReady);
    // Seeded here so the first reloadIfReady compares against the state at construction.
    lastPlain_ = src_.lyrics->plainText();
  }
  if (src_.player) {
    connect(src_.player, &Player::trackChanged, this, &LyricSyncView::reloadIfReady);
    // The position is read when drawing; any change of the player redraws.
    connect(src_.player, &Player::willChange, this, qOverload<>(&QWidget::update));
    const auto& t = src_.player->track();
    // Empty when nothing is playing; reloadIfReady treats an empty lastTrackId_ as a change.
    lastTrackId_ = t ? std::optional<QString>(t->id) : std::nullopt;
  }

  // ObjectMode maps 0..1 onto whatever rectangle is filled: clear at the top and bottom edges,
  // opaque from 15% to 85%; paintList uses it with DestinationIn to fade rows at the list's edges.
  QLinearGradient mask(0, 0, 0, 1);
  mask.setCoordinateMode(QGradient::ObjectMode);
  mask.setColorAt(0, Qt::transparent);
  mask.setColorAt(0.15, Qt::black);
  mask.setColorAt(0.85, Qt::black);
  mask.setColorAt(1, Qt::transparent);
  listMask_ = QBrush(mask);

  // Builds the first layout so the view has content before any signal arrives.
  relayout();
}

LyricSyncView::~LyricSyncView() = default;

ui::PaintedButton* LyricSyncView::makeButton(const QString& text, bool prominent, bool large,
                                             std::function<void()> action) {
  const auto size = large ? ui::ButtonLook::Size::large : ui::ButtonLook::Size::regular;
  auto* b = new ui::PaintedButton(text, prominent ? ui::ButtonLook::prominent(size) : ui::ButtonLook::bordered(size),
                                  this);
  // Every button starts hidden; relayout hides them all again and place shows only those the
  // current content needs.
  connect(b, &QAbstractButton::clicked, this, std::move(action));
  b->hide();
  return b;
}

QList<ui::PaintedButton*> LyricSyncView::buttons() const {
  return {start_, startOver_, undo_, tap_, redo_, share_, tryAgain_};
}

// Runs the operation first, then takes focus back so the keys keep working.
void LyricSyncView::focusAfter(const std::function<void()>& op) {
  op();
  setFocus(Qt::OtherFocusReason);
}

void LyricSyncView::place(ui::PaintedButton* button, double x, double y) {
  // Sized from the look for its text, rounded out to whole pixels by toAlignedRect.
  button->setGeometry(QRectF(QPointF(x, y), button->look().size(button->text())).toAlignedRect());
  button->show();
}

void LyricSyncView::showEvent(QShowEvent*) { setFocus(Qt::OtherFocusReason); }

// Counts as a change when no track id was recorded, when the id differs (including becoming none)
// or when the plain text differs. It reloads only in the ready phase, so a session being tapped or
// finished is not replaced, but the layout is redone either way.
void LyricSyncView::reloadIfReady() {
  std::optional<QString> id;
  if (src_.player && src_.player->track()) id = src_.player->track()->id;
  const std::optional<QString> plain = src_.lyrics ? src_.lyrics->plainText() : std::nullopt;
  const bool changed = !lastTrackId_ || *lastTrackId_ != id || plain != lastPlain_;
  lastTrackId_ = id;
  lastPlain_ = plain;
  if (changed && src_.session->phase().kind == Kind::ready) src_.session->load();
  relayout();
}

// Only the shared phase presents the card; other phase changes leave it as it is.
void LyricSyncView::showThanks() {
  if (src_.session->phase().kind != Kind::shared) return;
  thanks_ = true;
  card_->present();
}

void LyricSyncView::hideThanks() {
  thanks_ = false;
  card_->dismiss();
}

// --- Layout ----------------------------------------------------------------------------

double LyricSyncView::addText(double y, const QString& text, const QFont& f, const QColor& color, double x,
                              double width, bool wrap) {
  // Single-line texts are elided to the width and take one font height; wrapped texts are measured
  // with wrappedHeight. The rectangle's bottom is returned so callers can chain the next y.
  TextItem t;
  t.font = f;
  t.color = color;
  if (wrap) {
    t.text = text;
    t.flags = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;
    t.rect = QRectF(x, y, width, wrappedHeight(text, f, width));
  } else {
    t.text = ui::elide(text, f, width);
    t.flags = Qt::TextSingleLine | Qt::AlignLeft | Qt::AlignTop;
    t.rect = QRectF(x, y, width, QFontMetricsF(f).height());
  }
  texts_.push_back(t);
  return t.rect.bottom();
}

// Wrapping texts one under the other.
double LyricSyncView::addStack(double y, double spacing, double x, double width, std::initializer_list<StackText> texts) {
  // Spacing goes only between items, never before the first.
  bool first = true;
  for (const StackText& t : texts) {
    if (!first) y += spacing;
    first = false;
    y = addText(y, t.text, t.font, t.color, x, width);
  }
  return y;
}

// A symbol and a text beside it, the symbol centred on the text's first line.
double LyricSyncView::addLabel(double y, ui::Symbol symbol, const QString& text, const QFont& f, const QColor& color,
                               double x, double width) {
  // The symbol's centre sits at the middle of the text's first line; the text is moved right by
  // the symbol's width plus a 6-point gap.
  const QSizeF s = ui::symbolSize(symbol, f.pixelSize());
  const QFontMetricsF m(f);
  symbols_.push_back({QPointF(x + s.width() / 2, y + m.height() / 2), symbol, double(f.pixelSize()), color, f.weight()});
  const double gap = 6;
  return addText(y, text, f, color, x + s.width() + gap, width - s.width() - gap);
}

// Rebuilds every drawn item from scratch; each connected signal and each content change comes
// through here.
void LyricSyncView::relayout() {
  texts_.clear();
  symbols_.clear();
  boxes_.clear();
  spinnerAt_.reset();
  showPosition_ = false;
  for (auto* b : buttons()) b->hide();

  LyricSyncSession& s = *src_.session;
  // Header: the loaded song, else the playing one.
  std::optional<Track> shown = s.track();
  if (!shown && src_.player) shown = src_.player->track();
  double y = kPadTop;
  y = addText(y, shown ? shown->name : QStringLiteral("Nothing playing"), sysFont(17, QFont::Bold), Qt::white, kPadLeft,
              kContentWidth, false);
  y += 2;
  // An empty artist still takes one line, because single-line texts use the font height regardless
  // of content.
  y = addText(y, shown ? shown->artist : QString(), sysFont(12), white(0.6), kPadLeft, kContentWidth, false);
  y += 14;

  // Remembered so the list scrolls to the current row when it first appears.
  const bool wasList = listShown_;
  listShown_ = false;
  switch (contentFor(s.phase().kind, !s.lines().isEmpty())) {
    case Content::statusMessage: {
      const LyricsStatus status = src_.lyrics ? src_.lyrics->status() : LyricsStatus::idle;
      const bool timed = src_.lyrics && src_.lyrics->timedByYou();
      addText(y, statusMessage(status, timed), sysFont(12.5), white(0.8), kPadLeft, kContentWidth);
      break;
    }
    case Content::intro: layoutIntro(y); break;
    case Content::tapping: layoutTapping(y); break;
    case Content::done: layoutDone(y); break;
  }
  if (listShown_) {
    const qsizetype n = s.marks().size();
    // Scrolls, animated, when the list has just appeared or the mark count differs from the row
    // last scrolled to; once every row is tapped, scrollTo records the row and leaves the scroll
    // where it is.
    if (!wasList || n != scrolledRow_) scrollTo(n, true);
  } else {
    // Reset so a later list can never match a stale row.
    scrolledRow_ = -1;
  }
  // Keeps the card above the buttons that place has just shown.
  if (card_->isVisible()) card_->raise();
  update();
}

void LyricSyncView::layoutIntro(double y) {
  LyricSyncSession& s = *src_.session;
  const bool timed = src_.lyrics && src_.lyrics->timedByYou();
  y = addText(y, introLead(timed), sysFont(12.5), white(0.8), kPadLeft, kContentWidth) + 12;
  y = addText(y, introHowTo(), sysFont(12.5), white(0.8), kPadLeft, kContentWidth) + 12;

  // The tips box.
  const double pad = 12;
  const QSizeF bulb = ui::symbolSize(ui::Symbol::lightbulbFill, 15);
  const double textX = kPadLeft + pad + bulb.width() + 10;
  // Leaves the pad on both sides plus the bulb and a 10-point gap before the text.
  const double textW = kContentWidth - 2 * pad - bulb.width() - 10;
  const double top = y;
  double ty = y + pad;
  ty = addStack(ty, 6, textX, textW,
                {{QStringLiteral("Press Space as the singer starts a line"), sysFont(13, QFont::DemiBold), Qt::white},
                 {QStringLiteral("Tap the moment you hear the first word, not once they've finished singing it. If "
                                 "you wait until the end of each line, every line will show up one line late."),
                  sysFont(12), white(0.8)},
                 {QStringLiteral("Tip: the highlighted line is the one coming up next, so get ready to tap as soon "
                                 "as it starts."),
                  sysFont(11), white(0.55)}});
  // The box ends below whichever is lower, the text or the bulb, plus the pad.
  const double bottom = std::max(ty, y + pad + 1 + bulb.height()) + pad;
  symbols_.push_back({QPointF(kPadLeft + pad + bulb.width() / 2, y + pad + 1 + bulb.height() / 2),
                      ui::Symbol::lightbulbFill, 15, C::yellow()});
  boxes_.push_back({QRectF(kPadLeft, top, kContentWidth, bottom - top), C::withAlpha(C::yellow(), 0.1),
                    C::withAlpha(C::yellow(), 0.35)});
  y = bottom + 12;

  if (s.notice()) y = addText(y, *s.notice(), sysFont(12), C::orange(), kPadLeft, kContentWidth) + 12;
  addText(y, QString::number(s.lines().size()) + QStringLiteral(" lines to time"), sysFont(11.5), white(0.5), kPadLeft,
          kContentWidth);
  const QSizeF b = start_->look().size(start_->text());
  // Start sits at the bottom left, clear of the bottom pad.
  place(start_, kPadLeft, kHeight - kPadBottom - b.height());
}

void LyricSyncView::layoutTapping(double y) {
  LyricSyncSession& s = *src_.session;
  const qsizetype n = s.marks().size();
  // Progress row: the count on the left, the position on the right.
  const QFont f = sysFont(11.5);
  const double rowH = QFontMetricsF(f).height();
  addText(y, QString::number(n) + QStringLiteral(" of ") + QString::number(s.lines().size()) +
                 QStringLiteral(" lines"),
          f, white(0.55), kPadLeft, kContentWidth * 0.7, false);
  // The position changes continually, so it is read and drawn at paint time instead of being
  // stored as a text item.
  showPosition_ = true;
  positionRect_ = QRectF(kPadLeft, y, kContentWidth, rowH);
  y += rowH + 12;
  y = addLabel(y, ui::Symbol::lightbulbFill,
               QStringLiteral("Tap as the singer starts the highlighted line, not when they finish it."), sysFont(11),
               C::withAlpha(C::yellow(), 0.85), kPadLeft, kContentWidth) + 12;

  // Buttons along the bottom, centred on one line.
  const QSizeF so = startOver_->look().size(startOver_->text());
  const QSizeF un = undo_->look().size(undo_->text());
  const QSizeF tp = tap_->look().size(tap_->text());
  // The row is as tall as the tallest button, and each button is centred on its middle.
  const double rowHeight = std::max({so.height(), un.height(), tp.height()});
  const double rowTopY = kHeight - kPadBottom - rowHeight;
  const double mid = rowTopY + rowHeight / 2;
  place(startOver_, kPadLeft, mid - so.height() / 2);
  place(undo_, kPadLeft + so.width() + 8, mid - un.height() / 2);
  // Nothing to undo until at least one line is timed.
  undo_->setEnabled(n > 0);
  place(tap_, kWidth - kPadRight - tp.width(), mid - tp.height() / 2);

  // The list fills the space between the tip and the buttons with a 12-point gap, never going
  // below zero height.
  listRect_ = QRectF(kPadLeft, y, kContentWidth, std::max(0.0, rowTopY - 12 - y));
  listShown_ = true;
  prepareRows();
}

void LyricSyncView::layoutDone(double y) {
  LyricSyncSession& s = *src_.session;
  const auto phase = s.phase();
  y = addLabel(y, ui::Symbol::checkmarkCircleFill,
               QStringLiteral("All ") + QString::number(s.lines().size()) + QStringLiteral(" lines timed"),
               sysFont(14, QFont::DemiBold), C::green(), kPadLeft, kContentWidth) + 12;
  // An unsaved timing is shown in orange, and the share box below is left out.
  y = addText(y, savedText(s.saved()), sysFont(12.5), s.saved() ? white(0.8) : C::orange(), kPadLeft, kContentWidth) + 12;

  if (s.saved()) {
    // The share box.
    const double pad = 14;
    const double x = kPadLeft + pad;
    const double w = kContentWidth - 2 * pad;
    const double top = y;
    double by = y + pad;
    by = addStack(by, 8, x, w,
                  {{QStringLiteral("Share with LRCLIB?"), sysFont(13.5, QFont::DemiBold), Qt::white},
                   {QStringLiteral("LRCLIB is the free, community-run lyrics library this app uses. Sharing your "
                                   "timing means everyone gets this song in time, including people using other apps."),
                    sysFont(12), white(0.75)},
                   {QStringLiteral("It sends the song's title, artist, album and length, the lyrics and your timing. "
                                   "It's anonymous: no account or personal details."),
                    sysFont(11), white(0.55)}}) +
         8;
    switch (phase.kind) {
      case Kind::done: {
        place(share_, x, by);
        by += share_->height();
        break;
      }
      case Kind::sharing: {
        const QFont f = sysFont(11.5);
        const double h = QFontMetricsF(f).height();
        const double spin = 16;
        // The spinner is centred on the taller of the text line and the 16-point spinner; when the
        // spinner is taller the text moves down by half the difference, so both share a middle.
        spinnerAt_ = QPointF(x + spin / 2, by + std::max(h, spin) / 2);
        by = addText(by + std::max(0.0, (spin - h) / 2), sharingText(), f, Qt::white, x + spin + 8, w - spin - 8);
        break;
      }
      case Kind::shared:
        by = addLabel(by, ui::Symbol::heartFill, QStringLiteral("Shared. Thank you for helping out!"),
                      sysFont(12.5, QFont::DemiBold), C::pink(), x, w);
        break;
      case Kind::failed:
        // The message may hold the server's words: drawn as plain text.
        by = addText(by, phase.message, sysFont(11.5), C::orange(), x, w) + 8;
        place(tryAgain_, x, by);
        by += tryAgain_->height();
        break;
      default: break;
    }
    // The box is built from top to bottom, so it is added only once its full height, by + pad, is
    // known.
    boxes_.push_back({QRectF(kPadLeft, top, kContentWidth, by + pad - top), white(0.06), std::nullopt});
  }
  const QSizeF b = redo_->look().size(redo_->text());
  place(redo_, kPadLeft, kHeight - kPadBottom - b.height());
  // The spinner turns only while frames keep coming.
  if (spinnerAt_) wantFrames();
}

// One frame request serves the list's scrolling and the spinner.
void LyricSyncView::wantFrames() {
  // The callback returns whether more frames are wanted: true while the scroll animates or a
  // spinner is shown, so requests stop once neither holds.
  src_.frames->request(this, [this](double now) {
    bool more = false;
    if (scroll_.isAnimating()) {
      more = scroll_.advance(now);
      update(listRect_.toAlignedRect());
    }
    if (spinnerAt_) {
      // Redraws a 20-point square around the 16-point spinner, not the whole view.
      update(QRectF(*spinnerAt_ - QPointF(10, 10), QSizeF(20, 20)).toAlignedRect());
      more = true;
    }
    return more;
  });
}

// --- The line list -----------------------------------------------------------------------

// Heights of every row in both styles, measured once per list of lines.
void LyricSyncView::prepareRows() {
  // Skips work when the lines and row count are unchanged. smallTops_ holds one top per row plus
  // the end: two rows of small heights 20 and 40 give tops 120 and 150 and an end of 200.
  const QStringList& lines = src_.session->lines();
  if (lines == rowLines_ && qsizetype(rows_.size()) == lines.size()) return;
  rowLines_ = lines;
  const QFontMetricsF small(sysFont(13.5, QFont::Medium));
  const QFontMetricsF big(sysFont(17, QFont::Bold));
  rows_.assign(std::size_t(lines.size()), Row{});
  smallTops_.assign(std::size_t(lines.size()) + 1, 0);
  double y = kListPadding;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QRectF box(0, 0, kRowTextWidth, 1e7);
    Row& r = rows_[std::size_t(i)];
    r.smallHeight = small.boundingRect(box, Qt::TextWordWrap, lines[i]).height();
    r.bigHeight = big.boundingRect(box, Qt::TextWordWrap, lines[i]).height();
    smallTops_[std::size_t(i)] = y;
    y += r.smallHeight + kRowSpacing;
  }
  smallTops_[std::size_t(lines.size())] = y;
  // Static texts are reset to empty and prepared lazily by rowText; each markOf_ starts as NaN,
  // which compares unequal to any mark, so markStatic builds each mark text once.
  smallText_.assign(std::size_t(lines.size()), QStaticText());
  bigText_.assign(std::size_t(lines.size()), QStaticText());
  markTexts_.assign(std::size_t(lines.size()), QStaticText());
  markOf_.assign(std::size_t(lines.size()), std::nan(""));
}

// The row is clamped to 0..rows for the lookup; rows after the current one move down by its
// growth. With the current row at 20 small and 26 big, every later row moves 6 down; once every
// row is timed, nothing moves.
double LyricSyncView::rowTop(qsizetype row) const {
  const qsizetype n = src_.session->marks().size();
  double y = smallTops_[std::size_t(std::clamp<qsizetype>(row, 0, qsizetype(rows_.size())))];
  // Rows after the current one move down by how much taller it is.
  if (row > n && n < qsizetype(rows_.size())) y += rows_[std::size_t(n)].bigHeight - rows_[std::size_t(n)].smallHeight;
  return y;
}

// The top of the virtual row past the end, less its trailing spacing, plus the bottom padding; an
// empty list is just the two paddings.
double LyricSyncView::contentHeight() const {
  if (rows_.empty()) return 2 * kListPadding;
  return rowTop(qsizetype(rows_.size())) - kRowSpacing + kListPadding;
}

// Centres the row in the list, clamped to the scrollable range: a list 300 high and a row at 500
// with height 26 give centre 513 and a target of 363, unless the content ends sooner.
double LyricSyncView::scrollTargetFor(qsizetype row) const {
  // An out-of-range row keeps the current target, so nothing moves.
  if (row < 0 || row >= qsizetype(rows_.size())) return scroll_.target();
  const qsizetype n = src_.session->marks().size();
  const Row& r = rows_[std::size_t(row)];
  const double h = row == n ? r.bigHeight : r.smallHeight;
  const double centre = rowTop(row) + h / 2;
  const double most = std::max(0.0, contentHeight() - listRect_.height());
  return std::clamp(centre - listRect_.height() / 2, 0.0, most);
}

void LyricSyncView::scrollTo(qsizetype row, bool animated) {
  // Recorded even for a row past the end, so relayout does not retry on every call.
  scrolledRow_ = row;
  if (row >= qsizetype(rows_.size())) return;  // no row has that index: nothing scrolls
  const double target = scrollTargetFor(row);
  const double now = src_.frames->now();
  // A spring of 0.35 and 0.9 when animated, otherwise an immediate jump; frames are requested only
  // while the value is still moving.
  scroll_.set(target, animated ? ui::Animation::spring(0.35, 0.9) : ui::Animation::none(), now);
  if (scroll_.isAnimating()) wantFrames();
}

const QStaticText& LyricSyncView::rowText(qsizetype row, bool current) {
  auto& cache = current ? bigText_ : smallText_;
  QStaticText& t = cache[std::size_t(row)];
  // An empty static text means not yet prepared, in either the big or the small cache.
  if (t.text().isEmpty()) {
    t.setTextFormat(Qt::PlainText);
    t.setTextWidth(kRowTextWidth);
    // Taken from rowLines_, the lines that were measured, so the drawn text matches the stored
    // heights.
    t.setText(rowLines_[row]);
    t.prepare(QTransform(), current ? sysFont(17, QFont::Bold) : sysFont(13.5, QFont::Medium));
  }
  return t;
}

const QStaticText& LyricSyncView::markStatic(qsizetype row) {
  const double mark = src_.session->marks()[row];
  QStaticText& t = markTexts_[std::size_t(row)];
  // Written as a negated equality so a NaN cache entry (or a NaN mark) always rebuilds.
  if (!(markOf_[std::size_t(row)] == mark)) {
    markOf_[std::size_t(row)] = mark;
    t.setTextFormat(Qt::PlainText);
    t.setText(markText(mark));
    t.prepare(QTransform(), sysFont(10.5));
  }
  return t;
}

// Rows are drawn into an offscreen image at the device pixel ratio and then masked, so the fade
// affects only the list and not the window behind it.
void LyricSyncView::paintList(QPainter& painter) {
  if (listRect_.isEmpty()) return;
  const double dpr = devicePixelRatioF();
  const QSize px = (listRect_.size() * dpr).toSize();
  // The image is reallocated only when the pixel size changes; otherwise it is just cleared.
  if (listLayer_.size() != px) {
    listLayer_ = QImage(px, QImage::Format_ARGB32_Premultiplied);
    listLayer_.setDevicePixelRatio(dpr);
  }
  listLayer_.fill(Qt::transparent);
  QPainter p(&listLayer_);
  p.setRenderHint(QPainter::TextAntialiasing);
  const qsizetype n = src_.session->marks().size();
  const double offset = scroll_.value();
  // Fonts and ascents are computed on the first paint and reused.
  static const QFont small = sysFont(13.5, QFont::Medium);
  static const QFont big = sysFont(17, QFont::Bold);
  static const QFont markFont = sysFont(10.5);
  static const double markAscent = QFontMetricsF(markFont).ascent();
  static const double smallAscent = QFontMetricsF(small).ascent();
  static const double bigAscent = QFontMetricsF(big).ascent();
  // The first row that reaches into view, found by its top with every row small.
  const auto first = std::upper_bound(smallTops_.begin(), smallTops_.end(), offset - 40) - smallTops_.begin();
  for (qsizetype i = std::max<qsizetype>(0, first - 2); i < qsizetype(rows_.size()); ++i) {
    const double top = rowTop(i) - offset;
    // Rows are in order, so the first one starting below the list ends the loop.
    if (top > listRect_.height()) break;
    const bool current = i == n;
    const RowStyle style = rowStyle(i, n);
    const QFont& f = current ? big : small;
    p.setFont(f);
    p.setPen(white(style.opacity));
    p.drawStaticText(QPointF(kMarkColumn + kMarkGap, top), rowText(i, current));
    // Only rows before the current one have marks.
    if (i < n) {
      // Right-aligned in its column, on the line's first baseline.
      const QStaticText& m = markStatic(i);
      const double base = top + (current ? bigAscent : smallAscent);
      p.setFont(markFont);
      p.setPen(white(0.45));
      // Right-aligned to the column's edge, with its baseline placed on the row's first baseline.
      p.drawStaticText(QPointF(kMarkColumn - m.size().width(), base - markAscent), m);
    }
  }
  // DestinationIn keeps each pixel's colour and multiplies its alpha by the mask's, fading the top
  // and bottom 15%.
  p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
  p.fillRect(QRectF(QPointF(0, 0), listRect_.size()), listMask_);
  p.end();
  painter.drawImage(listRect_.topLeft(), listLayer_);
}

// --- Drawing and keys --------------------------------------------------------------------

void LyricSyncView::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  // Required by the opaque-paint attribute: the dirty rectangle must be fully covered.
  p.fillRect(event->rect(), QColor::fromRgbF(0.11f, 0.11f, 0.11f));
  p.setRenderHint(QPainter::Antialiasing);
  for (const BoxItem& b : boxes_) {
    const QPainterPath shape = ui::roundedRect(b.rect, 12);
    p.fillPath(shape, b.fill);
    if (b.stroke) {
      p.setPen(QPen(*b.stroke, 1));
      p.setBrush(Qt::NoBrush);
      // The 1-point stroke is inset by half a point so it falls inside the fill, and the radius
      // shrinks by the same half point.
      p.drawPath(ui::roundedRect(b.rect.adjusted(0.5, 0.5, -0.5, -0.5), 11.5));
    }
  }
  for (const SymbolItem& s : symbols_) ui::drawSymbol(p, s.symbol, s.centre, s.size, s.color, s.weight);
  for (const TextItem& t : texts_) {
    // Texts outside the dirty rectangle are skipped.
    if (!t.rect.intersects(event->rect())) continue;
    p.setFont(t.font);
    p.setPen(t.color);
    p.drawText(t.rect, t.flags, t.text);
  }
  if (showPosition_ && positionRect_.intersects(event->rect())) {
    const QFont f = sysFont(11.5);
    p.setFont(f);
    p.setPen(white(0.55));
    const QString pos = positionText(src_.player ? src_.player->position() : 0.0);
    const QFontMetricsF m(f);
    // Monospaced digits right-aligned to the row keep the text from shifting as the time changes.
    ui::drawMonospacedDigits(
        p, QPointF(positionRect_.right() - ui::monospacedDigitsWidth(pos, m), positionRect_.top() + m.ascent()), pos);
  }
  if (spinnerAt_) ui::drawActivityIndicator(p, *spinnerAt_, 16, src_.frames->now(), white(0.9));
  // The list is drawn last, over everything else in its rectangle.
  if (listShown_ && listRect_.intersects(event->rect())) paintList(p);
}

void LyricSyncView::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // A held key repeats; only the press itself times a line.
      if (!event->isAutoRepeat()) src_.session->tap();
      event->accept();
      return;
    case Qt::Key_Backspace:
      if (!event->isAutoRepeat()) src_.session->undo();
      event->accept();
      return;
    // Other keys go to QWidget, which passes them on to the parent.
    default: QWidget::keyPressEvent(event);
  }
}

void LyricSyncView::wheelEvent(QWheelEvent* event) {
  // Outside the list, or when no list is shown, the default handling applies.
  if (!listShown_ || !listRect_.contains(event->position())) return QWidget::wheelEvent(event);
  const double most = std::max(0.0, contentHeight() - listRect_.height());
  // Pixel deltas are used as given; otherwise 120 angle units (one notch) become 40 points. The
  // sign is flipped, so one notch down (-120) gives dy = 40 and the content moves up.
  const double dy = event->pixelDelta().isNull() ? -event->angleDelta().y() / 120.0 * 40 : -event->pixelDelta().y();
  // Wheel scrolling jumps without animation, clamped to 0..most.
  scroll_.set(std::clamp(scroll_.value() + dy, 0.0, most), ui::Animation::none(), src_.frames->now());
  update(listRect_.toAlignedRect());
  event->accept();
}

// --- The window --------------------------------------------------------------------------

LyricSyncWindow::LyricSyncWindow(LyricSyncView::Sources sources) : sources_(sources) {}

// Created once on first use over the shared session, player, lyrics model and frame clock, and
// never deleted.
LyricSyncWindow& LyricSyncWindow::shared() {
  static LyricSyncWindow* w = new LyricSyncWindow(
      {&LyricSyncSession::shared(), &Player::shared(), &LyricsModel::shared(), &ui::FrameClock::shared()});
  return *w;
}

void LyricSyncWindow::show() {
  // Loads the session on every show, before the window exists the first time.
  sources_.session->load();
  if (!window_) {
    auto* w = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                                       Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint);
    w->setWindowTitle(QStringLiteral("Sync Lyrics"));
    // Closing the window only hides it and does not end the application.
    w->setAttribute(Qt::WA_QuitOnClose, false);  // closing only hides it
    QPalette dark;
    dark.setColor(QPalette::Window, QColor::fromRgbF(0.11f, 0.11f, 0.11f));
    dark.setColor(QPalette::WindowText, Qt::white);
    w->setPalette(dark);
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new LyricSyncView(sources_, w);
    layout->addWidget(view_);
    w->setFixedSize(LyricSyncView::kWidth, LyricSyncView::kHeight);
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    // Centred on the screen under the cursor, else on the primary screen; with neither, the window
    // keeps its default position.
    if (screen) w->move(screen->availableGeometry().center() - w->rect().center());
    window_ = w;
  }
  window_->show();
  window_->raise();
  window_->activateWindow();
  // Focuses the view so Space works without clicking into the window first.
  view_->setFocus(Qt::OtherFocusReason);
}

}  // namespace qo
