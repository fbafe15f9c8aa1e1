#pragma once

#include <QColor>
#include <QVector>

#include <cstddef>
#include <memory>
#include <vector>

#include "scene/orbelrender.h"
#include "scene/sceneenv.h"
#include "state/palette.h"
#include "ui/animation.h"
#include "ui/frameclock.h"
#include "ui/sceneitem.h"

namespace qo {

class Clock;
class LiveBandMix;
class OrbelAutoReadout;
class UsesAudioTap;

namespace ui {
class FramePacer;
}

namespace orbel {

// A palette colour as the ring shows it: its hue, saturation at least 0.6, full
// brightness.
QColor ringColor(const PaletteColor& c);
// The gradient's colours: the ring colours followed by the first again (none for none).
QVector<QColor> gradientColors(const QVector<QColor>& colors);
// The glow's fill (the first colour at alpha 0.6) and shadow colour (the second, or the
// first when there is only one).
QColor glowFill(const QVector<QColor>& colors);
QColor glowShadow(const QVector<QColor>& colors);
// The spin's turn after `seconds` of its layer clock: once every 90 s, counter-clockwise
// on screen. Radians.
double spinAngle(double seconds);

}  // namespace orbel

// The ring visualiser: sixteen thin rings around the art that swell with the spectrum
// and pulse with the beat, in the album's colours, turning once every 90 s. Its render
// queue computes the ring points on a thread of its own at 60 frames a second (30 when
// reduced) while it is on screen and awake; each drawn frame takes the newest points.
class OrbelVisualizer : public ui::SceneItem {
 public:
  OrbelVisualizer(const SceneEnv& env, double artSide, OrbelAutoReadout* readout = nullptr);
  ~OrbelVisualizer() override;

  void setArtSide(double artSide);
  double artSide() const { return artSide_; }

  bool advance(double now) override;
  void paint(ui::GlPainter& painter) override;
  // Its first points are drawn, unless it does not run.
  bool readyToShow() const override;

  // The spin follows this clock (tests freeze it); the steady clock by default.
  void setSpinClock(const Clock& clock);

  orbel::RenderQueue& renderQueue() { return *queue_; }
  bool paused() const { return paused_; }
  bool reduced() const { return reduced_; }
  const QVector<QColor>& colors() const { return colors_; }
  // Colour changes made so far (a repeated palette makes none).
  int colorTransactions() const { return colorTransactions_; }
  const orbel::Geometry& geometry() const { return geo_; }
  // Serial of the frame drawn last (0: none yet).
  std::uint64_t drawnSerial() const { return drawn_.serial; }

 protected:
  void shownChanged(bool shown) override;

 private:
  void readSettings();
  void readState();
  void applyColors(const QVector<QColor>& colors);
  void syncGeometry();
  void updateClock();

  SceneEnv env_;
  double artSide_;
  std::unique_ptr<UsesAudioTap> tap_;
  std::unique_ptr<LiveBandMix> mix_;
  std::unique_ptr<orbel::RenderQueue> queue_;
  std::unique_ptr<ui::FramePacer> pacer_;
  std::unique_ptr<QObject> guard_;
  ui::LayerClock spin_;

  double intensity_ = 1.0;
  bool auto_ = true;
  QString track_;
  bool paused_ = false;
  bool reduced_ = false;
  bool minimal_ = false;
  orbel::Geometry geo_;
  QSizeF syncedSize_{-1, -1};

  // Colours: the gradient fades from `fromStops_` to `toStops_` over 1.2 s.
  QVector<QColor> colors_;
  QVector<QColor> fromStops_, toStops_;
  ui::Animated<double> colorMix_{1.0};
  ui::Animated<QColor> fill_{QColor(0, 0, 0)};
  ui::Animated<QColor> shadow_{QColor(0, 0, 0)};
  int colorTransactions_ = 0;

  // The frame drawn: its points and metadata.
  struct Drawn {
    int ringCount = 0;
    float glowOpacity = 0.35f;
    float ringsOpacity = 1.0f;
    double reach = 0;  // largest distance of the glow ring from the centre
    QPointF center;
    std::uint64_t serial = 0;
    std::array<float, orbel::kRings * orbel::kSamples * 2> points{};
  } drawn_;
  std::shared_ptr<ui::RenderPass> pass_;
  std::vector<std::byte> params_;
};

}  // namespace qo
