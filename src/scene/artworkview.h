#pragma once

#include <QImage>
#include <QObject>
#include <QUrl>

#include <functional>
#include <optional>

#include "scene/beatbump.h"
#include "scene/sceneenv.h"
#include "ui/animation.h"
#include "ui/paintedtexture.h"
#include "ui/sceneitem.h"

namespace qo {

// The album artwork tile: a faint rounded tile with a music-note placeholder, the cover
// filling it (cropped to its aspect ratio), a soft shadow below. A cover of a new artwork
// address cross-fades in over the old one; the same address swaps without a fade. The
// whole square takes taps; the scene sets the tap action and the beat bump's amount.
class ArtworkView : public ui::SceneItem {
 public:
  ArtworkView(const SceneEnv& env, double radius);
  ~ArtworkView() override;

  void setRadius(double radius);
  double radius() const { return radius_; }

  std::function<void()> onTap;
  BeatBump& bump() { return bump_; }

  struct Shadow {
    double opacity, radius, offsetY;
  };
  // The shadow of a tile of corner radius `radius` (its content fully opaque).
  static Shadow shadowFor(double radius) { return {0.4, 1.6 * radius, 0.7 * radius}; }
  static constexpr double kTileOpacity = 0.08;
  static constexpr double kPlaceholderSize = 28;
  static constexpr double kPlaceholderOpacity = 0.4;
  // Covers are kept at most this many pixels on their longer side.
  static constexpr int kMaxTextureSide = 1024;
  // The fade when the change itself carries no animation.
  static ui::Animation fadeAnimation() { return ui::Animation::easeInOut(0.35); }

  // The opacity of the cover now (both pictures while they cross-fade); 0 without one.
  double coverOpacity() const;
  bool hasCover() const;
  // The player's cover is shown in full (or there is none).
  bool readyToShow() const override;

  bool advance(double now) override;
  void paint(ui::GlPainter& painter) override;
  void pointerReleased(QPointF point, bool inside) override;

 private:
  void artworkChanged();
  void show(const QImage& image, std::optional<QUrl> url, qint64 source, const ui::Animation& animation);

  SceneEnv env_;
  double radius_ = 0;
  struct Picture {
    ui::GlTexture texture;
    ui::Animated<double> opacity{0.0};
    std::optional<QUrl> url;
    qint64 source = 0;  // the cache key of the player's image
    bool shown = false;
  };
  Picture pictures_[2];
  int current_ = 0;
  quint64 generation_ = 0;
  ui::PaintedTexture placeholder_;
  BeatBump bump_;
  QObject observer_;
};

}  // namespace qo
