/*
 * Draws a row of spectrum bars on the GPU and animates them from a timer. The bars functions turn
 * a view size, meter levels and beats into slots, bar widths, heights and the row opacity.
 * AudioBars listens to state and player signals in readState and updateTimer to decide whether its
 * timer runs. Each tick samples the meter, starts a linear move from the current values to new
 * targets, and advance interpolates between them. paint packs the current values into BarsParams
 * for a BarsPass, whose shader rebuilds each bar's rect as bars::rect does and draws one instance
 * per bar.
 */
#include "scene/audiobars.h"

#include <QOpenGLExtraFunctions>
#include <QOpenGLShaderProgram>
#include <QVector2D>
#include <QVector4D>

#include <algorithm>
#include <cmath>

#include "audio/beatmeter.h"
#include "audio/livebandmix.h"
#include "nowplaying/player.h"
#include "scene/usesaudiotap.h"
#include "state/appstate.h"
#include "ui/frameclock.h"
#include "ui/glpainter.h"
#include "ui/rendercontext.h"

namespace qo {
namespace bars {

Layout layout(double width) {
  Layout l;
  // Negative or non-finite widths count as 0. Example: width 640 gives slot 640 / 32 = 20, and
  // barWidth max(2, 12.4) = 12.4.
  l.slot = (std::isfinite(width) ? std::max(width, 0.0) : 0.0) / kCount;
  l.barWidth = std::max(2.0, 0.62 * l.slot);
  return l;
}

double height(float level, double viewHeight, double barWidth) {
  const double h = static_cast<double>(level) * viewHeight;
  // A non-finite product (NaN or infinite level) falls back to the minimum. Example: level 0.5 in
  // a 200-high view gives 100; level 0.01 gives 2, which is raised to a 12.4 bar width.
  return std::isfinite(h) ? std::max(barWidth, h) : barWidth;
}

QRectF rect(const Layout& l, int i, double barHeight, double viewHeight) {
  // Centres the bar in slot i. With slot 20 and width 12.4, bar 0 starts at 3.8 and bar 3 at 63.8.
  // The y is measured down, so the bar's top sits barHeight above the bottom.
  const double x = (l.slot - l.barWidth) / 2 + i * l.slot;
  return QRectF(x, viewHeight - barHeight, l.barWidth, barHeight);
}

double opacity(const BandMix& mix, const float* beats) {
  double beat = weightedBeat(mix, beats);
  if (!std::isfinite(beat)) beat = 0;
  // Maps the clamped beat 0…1.4 linearly onto 0.55…1.0. Example: beat 0.7 gives 0.5 · 0.45 + 0.55
  // = 0.775. A NaN beat counts as silence.
  return std::clamp(beat, 0.0, 1.4) / 1.4 * 0.45 + 0.55;
}

}  // namespace bars

namespace {

// One instance per bar: a rounded rectangle of the bar's rect, in pixels.
const char* kBarsVertex = R"(#version 330 core
layout(location = 0) in vec2 corner;
uniform float u_heights[32];
uniform float u_slot;
uniform float u_barWidth;
uniform float u_viewHeight;
uniform vec4 u_transform;  // local → pixels: x·s.x + t.x, y·s.y + t.y
uniform vec2 u_viewport;
out vec2 v_px;
flat out vec4 v_rect;
void main() {
  float h = max(u_heights[gl_InstanceID], u_barWidth);
  vec2 origin = vec2((u_slot - u_barWidth) * 0.5 + float(gl_InstanceID) * u_slot, u_viewHeight - h);
  vec2 p0 = origin * u_transform.xy + u_transform.zw;
  vec2 size = vec2(u_barWidth, h) * u_transform.xy;
  v_rect = vec4(p0, size);
  v_px = p0 - vec2(1.0) + corner * (size + vec2(2.0));
  gl_Position = vec4(v_px.x / u_viewport.x * 2.0 - 1.0, 1.0 - v_px.y / u_viewport.y * 2.0, 0.0, 1.0);
}
)";

// Signed distance to a rounded rectangle whose corner radius is half the shorter side, so both
// ends are fully round. clamp(0.5 - d) gives a one-pixel antialiased edge. The vertex shader
// widens each quad by a pixel on every side so that this ramp is not cut off. The colour is white,
// premultiplied by u_alpha.
const char* kBarsFragment = R"(#version 330 core
in vec2 v_px;
flat in vec4 v_rect;
uniform float u_alpha;
out vec4 frag;
void main() {
  vec2 h = v_rect.zw * 0.5;
  float r = min(h.x, h.y);
  vec2 q = abs(v_px - (v_rect.xy + h)) - h + vec2(r);
  float d = min(max(q.x, q.y), 0.0) + length(max(q, 0.0)) - r;
  frag = vec4(u_alpha) * clamp(0.5 - d, 0.0, 1.0);
}
)";

// Seconds on the shared frame clock. stoppedAt_ and the animation start and duration are all
// measured against it.
double frameNow() { return ui::FrameClock::shared().now(); }

// Registered once at static initialisation. The id is what ctx.program looks up at render time,
// and the bars may be drawn with over or add blending.
const int kBarsProgram = ui::registerProgram({.name = "audioBars",
                                              .vertex = kBarsVertex,
                                              .fragment = kBarsFragment,
                                              .blends = ui::ProgramSpec::over | ui::ProgramSpec::add});

// The per-frame data that render reads back through its void pointer. Heights are in item-local
// units, and only the scale and translation of the painter's transform are carried.
struct BarsParams {
  float heights[bars::kCount];
  float slot, barWidth, viewHeight, alpha;
  float transform[4];
  ui::BlendMode blend;
};

// The bars as rounded rectangles, one instance each.
class BarsPass : public ui::RenderPass {
 public:
  // Draws nothing if the program is unavailable. The blend is applied before binding so that the
  // painter's blend mode holds for this draw.
  void render(ui::RenderContext& ctx, const ui::RecordedFrame&, const void* params) override {
    const auto& b = *static_cast<const BarsParams*>(params);
    QOpenGLShaderProgram* p = ctx.program(kBarsProgram);
    if (!p) return;
    ctx.applyBlend(b.blend);
    p->bind();
    // All 32 heights fill the shader's u_heights[32]. gl_InstanceID indexes them, so kCount and
    // the array size must agree.
    p->setUniformValueArray("u_heights", b.heights, bars::kCount, 1);
    p->setUniformValue("u_slot", b.slot);
    p->setUniformValue("u_barWidth", b.barWidth);
    p->setUniformValue("u_viewHeight", b.viewHeight);
    p->setUniformValue("u_transform", QVector4D(b.transform[0], b.transform[1], b.transform[2], b.transform[3]));
    // The target size lets the shader convert pixel positions to clip space.
    const QSize size = ctx.targetSize();
    p->setUniformValue("u_viewport", QVector2D(static_cast<float>(size.width()), static_cast<float>(size.height())));
    p->setUniformValue("u_alpha", b.alpha);
    ctx.drawQuadInstanced(bars::kCount);
  }
};

}  // namespace

// guard_ is the context object of every connection made here, so the lambdas stop firing once
// guard_ is destroyed. The tap is registered as "bars".
AudioBars::AudioBars(const SceneEnv& env)
    : env_(env),
      tap_(std::make_unique<UsesAudioTap>(env, QStringLiteral("bars"))),
      mix_(std::make_unique<LiveBandMix>(env.defaults, QStringLiteral("bg"))),
      guard_(std::make_unique<QObject>()) {
  name = QStringLiteral("bars");
  // The bars start at zero height with full opacity. from_ and to_ equal current_, so nothing is
  // animating yet.
  current_.fill(0);
  current_[kOpacity] = 1.0;
  from_ = to_ = current_;
  timer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer_, &QTimer::timeout, guard_.get(), [this] { tick(); });
  if (env_.state) {
    QObject::connect(env_.state, &AppState::displayAsleepChanged, guard_.get(), [this] { readState(); });
    QObject::connect(env_.state, &AppState::powerChanged, guard_.get(), [this] { readState(); });
  }
  if (env_.player)
    QObject::connect(env_.player, &Player::isPlayingChanged, guard_.get(), [this] { readState(); });
  // Sets the initial pause, power and playing flags and starts or stops the timer accordingly.
  readState();
}

AudioBars::~AudioBars() { timer_.stop(); }

void AudioBars::readState() {
  // Sleep pauses the bars. Any power level below full reduces the tick rate. With no player, the
  // bars count as playing.
  const bool paused = env_.state && env_.state->displayAsleep();
  const bool reduced = env_.state && env_.state->power() != PowerLevel::full;
  const bool playing = !env_.player || env_.player->isPlaying();
  // The stop time is recorded only on a playing → stopped edge and cleared on resume, and it
  // bounds the settling window in updateTimer.
  if (playing != playing_) stoppedAt_ = playing ? -1 : frameNow();
  playing_ = playing;
  paused_ = paused;
  // updateTimer only starts an inactive timer. Stopping it here makes it restart with the new
  // interval.
  if (reduced != reduced_) {
    reduced_ = reduced;
    // A new timer at the new rate.
    timer_.stop();
  }
  updateTimer();
}

// The audio tap follows visibility, and the timer is re-decided with it.
void AudioBars::shownChanged(bool shown) {
  tap_->setShown(shown);
  updateTimer();
}

void AudioBars::updateTimer() {
  // After the music stops, the bars go on until they have come down (at most 2 s).
  const bool settling = !playing_ && stoppedAt_ >= 0 && frameNow() - stoppedAt_ < 2.0 && !settled();
  if (isShown() && !paused_ && (playing_ || settling)) {
    // 50 ms gives 20 ticks a second; 100 ms gives 10.
    if (!timer_.isActive()) timer_.start(reduced_ ? 100 : 50);
  } else {
    timer_.stop();
  }
}

// Looks at the targets, not the drawn values. It is true once every bar aims at its minimum height
// (the bar width), the opacity aims at its silent 0.55, and the last move has finished.
bool AudioBars::settled() const {
  const double bw = bars::layout(size().width()).barWidth;
  for (int i = 0; i < bars::kCount; ++i)
    if (to_[static_cast<std::size_t>(i)] > bw + 1e-6) return false;
  return std::fabs(to_[kOpacity] - 0.55) < 1e-6 && !animating_;
}

void AudioBars::tick() {
  const double viewHeight = size().height();
  const bars::Layout l = bars::layout(size().width());
  std::array<float, 3> beats{};
  if (env_.meter)
    for (int j = 0; j < 3; ++j) beats[static_cast<std::size_t>(j)] = env_.meter->beat(j);
  const BandMix mix = mix_->current(env_.meter);
  const double now = frameNow();
  // Brings current_ to this instant before it becomes the new start, so a tick arriving mid-move
  // continues from where the bars are, without a jump.
  advance(now);
  from_ = current_;
  for (int i = 0; i < bars::kCount; ++i)
    to_[static_cast<std::size_t>(i)] =
        bars::height(env_.meter ? env_.meter->bandValue(i) : 0.f, viewHeight, l.barWidth);
  to_[kOpacity] = bars::opacity(mix, beats.data());
  animStart_ = now;
  // The move lasts one timer interval (0.05 s at 50 ms), so each move ends as the next tick
  // arrives.
  animDuration_ = reduced_ ? 0.1 : 0.05;
  // When nothing changed, no animation is started, and settled() can become true.
  animating_ = from_ != to_;
  if (animating_) animationStarted();
  update();
  // While stopped, each tick re-checks whether the bars have settled or the 2 s window has passed,
  // so the timer can stop.
  if (!playing_) updateTimer();
}

bool AudioBars::advance(double now) {
  const bool base = SceneItem::advance(now);
  if (!animating_) return base;
  // Example: start 1.00 s, duration 0.05, now 1.02 gives p = 0.4, so each value lies 40 % of the
  // way from from_ to to_. A zero duration finishes at once.
  const double p = animDuration_ > 0 ? (now - animStart_) / animDuration_ : 1.0;
  // A finished or non-finite progress snaps to the targets and ends the animation.
  if (p >= 1 || !std::isfinite(p)) {
    current_ = to_;
    animating_ = false;
    return base;
  }
  // A now earlier than the start clamps to 0 and holds the start values.
  const double q = std::max(p, 0.0);
  for (std::size_t i = 0; i < current_.size(); ++i) current_[i] = from_[i] + (to_[i] - from_[i]) * q;
  return true;
}

void AudioBars::paint(ui::GlPainter& painter) {
  const QSizeF s = size();
  if (s.isEmpty()) return;
  // The row opacity multiplies the painter's opacity. A fully transparent row, like an empty size,
  // records no pass.
  const double alpha = std::clamp(painter.opacity() * current_[kOpacity], 0.0, 1.0);
  if (alpha <= 0) return;
  // Created on first paint and reused for every later frame.
  if (!pass_) pass_ = std::make_shared<BarsPass>();
  const bars::Layout l = bars::layout(s.width());
  BarsParams b{};
  for (int i = 0; i < bars::kCount; ++i) b.heights[i] = static_cast<float>(current_[static_cast<std::size_t>(i)]);
  const QTransform& t = painter.transform();
  b.slot = static_cast<float>(l.slot);
  b.barWidth = static_cast<float>(l.barWidth);
  b.viewHeight = static_cast<float>(s.height());
  b.alpha = static_cast<float>(alpha);
  // Only the diagonal scale and the translation are taken. The shader maps local (x, y) to (x·m11
  // + dx, y·m22 + dy).
  b.transform[0] = static_cast<float>(t.m11());
  b.transform[1] = static_cast<float>(t.m22());
  b.transform[2] = static_cast<float>(t.dx());
  b.transform[3] = static_cast<float>(t.dy());
  b.blend = painter.blendMode();
  painter.pass(pass_, b);
}

}  // namespace qo
