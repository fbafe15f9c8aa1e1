#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QSizeF>
#include <QTimer>
#include <QVector>

#include <array>
#include <memory>
#include <optional>

#include "scene/sceneenv.h"
#include "state/appstate.h"
#include "state/palette.h"
#include "state/settings.h"
#include "ui/animation.h"
#include "ui/frameclock.h"
#include "ui/gltexture.h"
#include "ui/sceneitem.h"

namespace qo {

class BeatMeter;
class Clock;
class LiveBandMix;

namespace ui {
class FramePacer;
}

namespace ambient {

constexpr int kBlobs = 6;

// Opacities of the background's layers for a style.
struct StyleOpacities {
  double blobs, art, art2, glow, dim;
  bool operator==(const StyleOpacities&) const = default;
};
StyleOpacities styleOpacities(BackgroundStyle style);

// The style shown: the pulse needs full power and falls back to flowing below it.
BackgroundStyle shownStyle(BackgroundStyle chosen, PowerLevel power);

// Pulse strength factor: subtle 0.5, medium 1.0, strong 1.7.
double strengthFactor(PulseStrength strength);

// Colour of blob i (hue, saturation, brightness) from the palette, which wraps; none
// for an empty palette.
std::optional<PaletteColor> blobColor(const QVector<PaletteColor>& palette, int blob);
// Colour of the pulse's central glow from the first palette colour.
std::optional<PaletteColor> glowColor(const QVector<PaletteColor>& palette);
QColor toColor(const PaletteColor& hsb);

// A 256 × 256 radial gradient of `color`: opaque at the centre, 0.55 at 0.45 of the
// radius, clear at the edge. Null when it cannot be made.
QImage blobImage(const QColor& color);

// Waypoint k of blob i in a view of `size` (y down).
QPointF waypoint(int blob, int k, QSizeF size);
// Where blob i stands after `t` seconds of the layer clock: a closed spline through its
// four waypoints, once around every 26 + 5i s, started 3i s in.
QPointF drift(int blob, double t, QSizeF size);
// The blob's breathing scale, 0.85 to 1.15 and back, 13 + 3i s each way, eased.
double breathe(int blob, double t);
// Turn of artwork layer 0 (−14° to 14°) or 1 (−200° to −160°), 24 s each way, eased.
// Radians, counter-clockwise on screen.
double turn(int layer, double t);

// What the pulse tick sets for a weighted beat and a strength factor.
struct Pulse {
  double glowOpacity = 0, blobScale = 1, dimOpacity = 0.18;
};
Pulse pulse(double beat, double strength);

}  // namespace ambient

// The drawn background: six soft blobs in the album's colours drifting and breathing
// over black, two slowly turning copies of the blurred artwork, the pulse's central
// glow and a black veil. Every motion is a function of its layer clock, which pausing
// freezes. The soft layers are drawn at a quarter of the resolution and scaled up.
class AmbientView : public ui::SceneItem {
 public:
  AmbientView();
  ~AmbientView() override;
  using ui::SceneItem::update;

  // Applies new inputs in order: strength, palette (when it differs), artwork (a
  // different image), style (when it changed), paused, reduced.
  void update(BackgroundStyle style, const QVector<PaletteColor>& palette, const QImage& artwork, double strength,
              bool paused, bool reduced);

  void setStyle(BackgroundStyle style, bool animated);
  void setPalette(const QVector<PaletteColor>& palette, bool animated);
  void setArtwork(const QImage& artwork);
  void setStrength(double strength) { strength_ = strength; }
  void setPaused(bool paused);
  void setReduced(bool reduced);
  // The beat meter and band mix the pulse reads (none: silence).
  void setBeatSource(const BeatMeter* meter, const LiveBandMix* mix);
  // The layer clock's time source (tests move it by hand).
  void setClock(const Clock& clock);

  void pulseTick();
  double layerTime() const { return clock_.time(); }

  bool advance(double now) override;
  void paint(ui::GlPainter& painter) override;

  BackgroundStyle style() const { return style_; }
  bool paused() const { return paused_; }
  bool reduced() const { return reduced_; }
  bool pulseTimerRunning() const { return pulseTimer_.isActive(); }
  int pulseInterval() const { return pulseTimer_.interval(); }
  bool framesRunning() const;
  int paletteChanges() const { return paletteChanges_; }
  int artworkChanges() const { return artworkChanges_; }
  // Values drawn now.
  double glowOpacity() const { return glow_.value(); }
  double blobsScale() const { return blobScale_.value(); }
  double dimOpacity() const { return dim_.value(); }
  double blobsOpacity() const { return blobs_.value(); }
  double artOpacity() const { return art_.value(); }

 protected:
  void shownChanged(bool shown) override;

 private:
  void updatePulseTimer();
  void updateFrames();
  // The blob or glow texture `i`, of the current palette or the one it fades from, its
  // image made now if it is still to be made.
  ui::GlTexture& blobTexture(bool old, std::size_t i);
  // Lets go of the images the ended crossfades no longer show.
  void dropFadedImages();

  BackgroundStyle style_ = BackgroundStyle::flowing;
  QVector<PaletteColor> palette_;
  QImage artwork_;
  double strength_ = 1.0;
  bool paused_ = false;
  bool reduced_ = false;
  const BeatMeter* meter_ = nullptr;
  const LiveBandMix* mix_ = nullptr;

  ui::LayerClock clock_;
  QTimer pulseTimer_;
  std::unique_ptr<QObject> guard_;
  std::unique_ptr<ui::FramePacer> pacer_;

  ui::Animated<double> blobs_{1}, art_{0}, art2_{0}, glow_{0}, dim_{0.18}, blobScale_{1};
  // Blob and glow images: the current ones and the ones they fade from. Each is made from
  // its colour when first drawn, as a style without blobs or glow never needs them.
  std::array<std::unique_ptr<ui::GlTexture>, ambient::kBlobs + 1> images_, oldImages_;
  std::array<std::optional<QColor>, ambient::kBlobs + 1> colors_, oldColors_;  // still to be made
  ui::Animated<double> paletteMix_{1};
  std::unique_ptr<ui::GlTexture> artImage_, oldArtImage_;
  std::shared_ptr<ui::RenderPass> pass_;
  ui::Animated<double> artMix_{1};
  int paletteChanges_ = 0;
  int artworkChanges_ = 0;
};

// The background's inputs from the shared state and the settings: the style shown,
// the palette, the blurred artwork, the pulse strength, pausing and power. Keeps the
// beat meter running for the pulse style ("pulse").
class BackgroundView : public ui::SceneItem {
 public:
  BackgroundView(const SceneEnv& env, Presentation role);
  ~BackgroundView() override;

  void setChosenStyle(BackgroundStyle style);
  BackgroundStyle chosenStyle() const { return chosen_; }
  AmbientView* ambient() const { return ambient_; }

  void updatePulseTap();
  void collapseToWidget();
  void paint(ui::GlPainter& painter) override;

 protected:
  void shownChanged(bool shown) override;

 private:
  void refresh();

  SceneEnv env_;
  Presentation role_;
  BackgroundStyle chosen_ = BackgroundStyle::flowing;
  AmbientView* ambient_;
  std::unique_ptr<LiveBandMix> mix_;
  std::unique_ptr<QObject> guard_;
};

// The full-window background of one presentation: shows a BackgroundView while the
// scene of `role` is active and full screen, fading it in and out with the animation
// of the change.
class BackgroundLayer : public ui::SceneItem {
 public:
  BackgroundLayer(const SceneEnv& env, Presentation role);
  ~BackgroundLayer() override;

  BackgroundView* view() const { return view_; }
  void paint(ui::GlPainter& painter) override;

 private:
  void refresh();
  void readSettings();

  SceneEnv env_;
  Presentation role_;
  BackgroundView* view_;
  std::unique_ptr<QObject> guard_;
};

}  // namespace qo
