/*
 * Draws a centred two-line clock, a date over a time, formatted with ICU patterns chosen per
 * locale and refreshed on each minute tick. refresh builds the new texts; the time alternates
 * between two slots, so the previous time's texture survives for a roll in which the common
 * leading characters stay put while the rest of the old text rises away and the new text comes up.
 * relayout derives the fonts and sizes from the height, and paint draws the texts into textures
 * keyed by text hash and font size.
 */
#include "scene/clockview.h"

#include <QFontMetricsF>
#include <QHash>
#include <QLocale>
#include <QPainter>

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "ui/frameclock.h"
#include "ui/glpainter.h"
#include "ui/paint.h"

namespace qo {
namespace {

// ICU's buffer is UTF-16 like QChar, so the characters carry over without conversion.
QString fromUnicode(const icu::UnicodeString& s) { return QString(reinterpret_cast<const QChar*>(s.getBuffer()), s.length()); }

// The pattern without its day-period field (AM/PM and the like) and the spaces that set
// it apart; quoted literal text stays.
icu::UnicodeString withoutDayPeriod(const icu::UnicodeString& pattern) {
  icu::UnicodeString out;
  bool quoted = false;
  for (int32_t i = 0; i < pattern.length(); ++i) {
    const char16_t c = pattern.charAt(i);
    if (c == u'\'') quoted = !quoted;
    // The quote toggles before this test, so quotes themselves are kept; "h:mm a" becomes "h:mm "
    // and then "h:mm" after trimming.
    if (!quoted && (c == u'a' || c == u'b' || c == u'B')) continue;
    out.append(c);
  }
  // Plain, no-break and narrow no-break spaces are trimmed only at the ends; spaces inside the
  // pattern remain.
  auto space = [](char16_t c) { return c == u' ' || c == 0x00A0 || c == 0x202F; };
  while (out.length() && space(out.charAt(0))) out.remove(0, 1);
  while (out.length() && space(out.charAt(out.length() - 1))) out.truncate(out.length() - 1);
  return out;
}

// The locale's patterns for the two skeletons, made once per locale: the date with its
// fields in the locale's order, the time in the locale's hour cycle without a day period.
struct Patterns {
  icu::UnicodeString date, time;
};

const Patterns& patternsFor(const QString& locale) {
  // A function-local static: each locale string asked for keeps its entry for the program's life,
  // shared by every view.
  static QHash<QString, Patterns> cache;
  auto it = cache.find(locale);
  if (it != cache.end()) return *it;
  Patterns p;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale loc(locale.toStdString().c_str());
  std::unique_ptr<icu::DateTimePatternGenerator> gen(icu::DateTimePatternGenerator::createInstance(loc, status));
  if (U_SUCCESS(status) && gen) {
    // The skeleton asks for abbreviated weekday, day and abbreviated month; the generator orders
    // and punctuates them for the locale.
    p.date = gen->getBestPattern(icu::UnicodeString(u"EEEdMMM"), status);
    if (U_FAILURE(status)) p.date.remove();
    // ICU calls return at once while the status holds a failure, so it is reset before the time
    // lookup.
    status = U_ZERO_ERROR;
    // "j" asks for the locale's preferred hour cycle, whose day period is then stripped.
    p.time = withoutDayPeriod(gen->getBestPattern(icu::UnicodeString(u"jmm"), status));
    if (U_FAILURE(status)) p.time.remove();
  }
  // A failed or missing generator falls back to fixed patterns.
  if (p.date.isEmpty()) p.date = icu::UnicodeString(u"EEE d MMM");
  if (p.time.isEmpty()) p.time = icu::UnicodeString(u"H:mm");
  return *cache.insert(locale, p);
}

QString format(const icu::UnicodeString& pattern, const QDateTime& when, const QString& locale) {
  if (!when.isValid()) return {};
  UErrorCode status = U_ZERO_ERROR;
  icu::SimpleDateFormat fmt(pattern, icu::Locale(locale.toStdString().c_str()), status);
  if (U_FAILURE(status)) return {};
  // The moment's own offset from UTC, so the text matches the QDateTime's local time.
  fmt.adoptTimeZone(new icu::SimpleTimeZone(when.offsetFromUtc() * 1000, icu::UnicodeString(u"local")));
  icu::UnicodeString out;
  fmt.format(static_cast<UDate>(when.toMSecsSinceEpoch()), out);
  return fromUnicode(out);
}

// Room beside the advance for glyphs that reach past it.
double padFor(const QFont& font) { return std::ceil(font.pixelSize() * 0.08) + 1; }

QString systemLocaleName() {
  const QString name = QLocale::system().name();
  // The "C" locale is mapped to ICU's POSIX English locale.
  return name == QLatin1String("C") ? QStringLiteral("en_US_POSIX") : name;
}

}  // namespace

// For h = 1000: date 27, time 150 and spacing −15, so the two lines overlap slightly; a NaN or
// negative height gives all zeros.
ClockView::Layout ClockView::layout(double h) {
  if (!std::isfinite(h) || h < 0) h = 0;
  return {0.027 * h, 0.15 * h, -0.015 * h};
}

QString ClockView::dateText(const QDateTime& when, const QString& locale) {
  return format(patternsFor(locale).date, when, locale);
}

QString ClockView::timeText(const QDateTime& when, const QString& locale) {
  return format(patternsFor(locale).time, when, locale);
}

ClockView::ClockView(const SceneEnv& env, double height)
    : env_(env), locale_(systemLocaleName()), wallClock_([] { return QDateTime::currentDateTime(); }) {
  setBlendMode(ui::BlendMode::plusLighter);
  setHeight(height);
  QObject::connect(&ticker_, &ui::MinuteTicker::minute, &ticker_, [this] { refresh(); });
  ticker_.start();
  refresh();
}

ClockView::~ClockView() = default;

void ClockView::setHeight(double height) {
  if (!std::isfinite(height) || height < 0) height = 0;
  // Larger than any screen is a mistake of the caller: keep the fonts drawable.
  height = std::min(height, 20000.0);
  // dateLine_ stays 0 until a relayout has run, so the first call always lays out, even at an
  // unchanged height.
  if (height == height_ && dateLine_ > 0) return;
  height_ = height;
  relayout();
}

void ClockView::setWallClock(std::function<QDateTime()> clock) {
  wallClock_ = std::move(clock);
  time_.clear();  // a new clock starts without a roll
  refresh();
}

void ClockView::setLocale(const QString& locale) {
  locale_ = locale;
  // Emptying both texts makes refresh treat them as new, and an empty time_ counts as the first,
  // so no roll plays.
  date_.clear();
  time_.clear();
  refresh();
}

void ClockView::relayout() {
  const Layout l = layout(height_);
  dateFont_ = ui::systemFont(l.dateSize, QFont::DemiBold);
  timeFont_ = ui::systemFont(l.timeSize, QFont::DemiBold);
  dateLine_ = QFontMetricsF(dateFont_).height();
  timeLine_ = QFontMetricsF(timeFont_).height();
  spacing_ = l.spacing;
  contentHeight_ = std::max(0.0, dateLine_ + spacing_ + timeLine_);
  // Texts keep, textures repaint at the new size.
  dateKey_ = ui::contentKey({static_cast<double>(qHash(date_)), l.dateSize});
  dateSize_ = textureSize(date_, dateFont_);
  for (int i = 0; i < 2; ++i) {
    timeKeys_[i] = ui::contentKey({static_cast<double>(qHash(timeTexts_[i])), l.timeSize});
    timeSizes_[i] = textureSize(timeTexts_[i], timeFont_);
  }
  // The roll snaps to its end, so no half-finished roll is drawn at the new sizes.
  roll_.set(1.0, ui::Animation::none(), ui::FrameClock::shared().now());
  update();
}

void ClockView::refresh() {
  const QDateTime now = wallClock_ ? wallClock_() : QDateTime::currentDateTime();
  const QString date = dateText(now, locale_);
  const QString time = timeText(now, locale_);
  const Layout l = layout(height_);
  if (date != date_) {
    date_ = date;
    dateKey_ = ui::contentKey({static_cast<double>(qHash(date_)), l.dateSize});
    dateSize_ = textureSize(date_, dateFont_);
    update();
  }
  if (time == time_) return;
  const bool first = time_.isEmpty();
  // The roll is keyed to the minute: an hour that changes alone (a new time zone) jumps.
  const bool newMinute = !first && now.time().minute() != minute_;
  minute_ = now.time().minute();
  previousTime_ = time_;
  time_ = time;
  // current_ flips between 0 and 1; the new text takes the other slot, and the previous text stays
  // in the slot it leaves.
  current_ ^= 1;
  timeTexts_[current_] = time;
  timeKeys_[current_] = ui::contentKey({static_cast<double>(qHash(time)), l.timeSize});
  timeSizes_[current_] = textureSize(time, timeFont_);
  qsizetype shared = 0;
  while (shared < time.size() && shared < previousTime_.size() && time[shared] == previousTime_[shared]) ++shared;
  sharedChars_ = shared;
  const QFontMetricsF m(timeFont_);
  sharedWidth_[current_] = m.horizontalAdvance(time.left(shared));
  // Each slot gets its own text's prefix width, which paint uses as that texture's split.
  sharedWidth_[current_ ^ 1] = m.horizontalAdvance(previousTime_.left(shared));
  const double t = ui::FrameClock::shared().now();
  if (newMinute) {
    // Jumping to 0 first makes the roll restart from the beginning, even if one was still running.
    roll_.set(0.0, ui::Animation::none(), t);
    roll_.set(1.0, rollAnimation(), t);
    animationStarted();
  } else {
    roll_.set(1.0, ui::Animation::none(), t);
  }
  update();
}

bool ClockView::advance(double now) {
  bool moving = SceneItem::advance(now);
  // Frames keep coming while the roll moves.
  moving |= roll_.advance(now);
  return moving;
}

QSizeF ClockView::textureSize(const QString& text, const QFont& font) {
  if (text.isEmpty()) return {};
  const QFontMetricsF m(font);
  // The pad sits on both sides: at pixel size 150 it is ceil(12) + 1 = 13, adding 26 px.
  return QSizeF(m.horizontalAdvance(text) + 2 * padFor(font), m.height());
}

void ClockView::paintLine(ui::GlPainter& p, ui::PaintedTexture& texture, quint64 key, const QString& text,
                          const QFont& font, QSizeF size) {
  // An empty text leaves the texture untouched, and the callers below skip it when it is empty.
  if (text.isEmpty() || size.isEmpty()) return;
  texture.ensure(p, key, size, [&](QPainter& painter) {
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QPointF(padFor(font), QFontMetricsF(font).ascent()), text);
  });
}

void ClockView::paint(ui::GlPainter& p) {
  if (height_ <= 0 || bounds().isEmpty()) return;
  const double o = p.opacity();
  const double w = bounds().width();
  // Every layer draws at kOpacity times the inherited opacity, which each exit below restores.
  p.setOpacity(o * kOpacity);

  paintLine(p, dateTexture_, dateKey_, date_, dateFont_, dateSize_);
  if (!dateTexture_.isEmpty()) {
    const QSizeF s = dateTexture_.size();
    p.drawTexture(dateTexture_.texture(), QRectF((w - s.width()) / 2, 0, s.width(), s.height()));
  }

  const double top = dateLine_ + spacing_;
  const int cur = current_, old = current_ ^ 1;
  paintLine(p, timeTextures_[cur], timeKeys_[cur], timeTexts_[cur], timeFont_, timeSizes_[cur]);
  ui::PaintedTexture& now = timeTextures_[cur];
  if (now.isEmpty()) {
    p.setOpacity(o);
    return;
  }
  const QSizeF ns = now.size();
  const QRectF nowRect((w - ns.width()) / 2, top, ns.width(), ns.height());
  const double q = roll_.value();
  // A settled roll draws the whole new texture in a single pass.
  if (q >= 0.999 && !roll_.isAnimating()) {
    p.drawTexture(now.texture(), nowRect);
    p.setOpacity(o);
    return;
  }

  // The shared part stays; the rest of the old time rises out while the new comes up.
  const double pad = padFor(timeFont_);
  // At pixel size 150 the texts move 45 px over the roll.
  const double travel = 0.3 * timeFont_.pixelSize();
  // The split is a fraction of the texture width: pad 13 plus a shared width of 200 over 326 gives
  // about 0.65; with no shared characters the pad cancels and the split is 0, so the whole text
  // rolls.
  const double splitNew = std::clamp((pad + (sharedChars_ ? sharedWidth_[cur] : -pad)) / ns.width(), 0.0, 1.0);
  // The shared left part draws unmoved at full layer opacity; the source rectangle is given as a
  // fraction of the texture.
  if (splitNew > 0)
    p.drawTexture(now.texture(), QRectF(nowRect.x(), top, ns.width() * splitNew, ns.height()), 0,
                  QRectF(0, 0, splitNew, 1));
  // The new remainder fades in with q while rising from travel below its line.
  p.setOpacity(o * kOpacity * std::clamp(q, 0.0, 1.0));
  p.drawTexture(now.texture(),
                QRectF(nowRect.x() + ns.width() * splitNew, top + (1 - q) * travel, ns.width() * (1 - splitNew),
                       ns.height()),
                0, QRectF(splitNew, 0, 1 - splitNew, 1));
  ui::PaintedTexture& before = timeTextures_[old];
  if (!before.isEmpty()) {
    const QSizeF bs = before.size();
    const double splitOld = std::clamp((pad + (sharedChars_ ? sharedWidth_[old] : -pad)) / bs.width(), 0.0, 1.0);
    // The old remainder fades 1.5 times as fast, gone by q = 2/3, while rising q × travel above
    // the line.
    p.setOpacity(o * kOpacity * std::clamp(1 - 1.5 * q, 0.0, 1.0));
    p.drawTexture(before.texture(),
                  QRectF((w - bs.width()) / 2 + bs.width() * splitOld, top - q * travel, bs.width() * (1 - splitOld),
                         bs.height()),
                  0, QRectF(splitOld, 0, 1 - splitOld, 1));
  }
  p.setOpacity(o);
}

}  // namespace qo
