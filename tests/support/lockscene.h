#pragma once

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include "scene/artworkview.h"
#include "scene/clockview.h"
#include "scene/controlspanel.h"
#include "scene/sceneenv.h"
#include "scene/topleftbuttons.h"
#include "ui/glpainter.h"
#include "ui/gltexture.h"
#include "ui/sceneitem.h"

namespace qo::test {

// The lock-role scene of the scene's pieces as the full-screen layout places them (no
// lyrics, no settings inset), over a still stand-in for the ambient background, for the
// benchmark; its cover is also the one the screenshot test's music app plays. Header
// only: the child and the benchmark link no test library.
class LockScene {
 public:
  // A still picture filling the window, drawn once.
  class Backdrop : public ui::SceneItem {
   public:
    explicit Backdrop(QSize size) { texture_.setImage(backgroundImage(size)); }
    void paint(ui::GlPainter& p) override { p.drawTexture(texture_, bounds()); }

   private:
    ui::GlTexture texture_;
  };

  // Soft colour blobs on a dark ground, as the flowing background looks.
  static QImage backgroundImage(QSize size) {
    QImage img(size, QImage::Format_RGB32);
    img.fill(QColor(18, 14, 40));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    const struct {
      double x, y, r;
      QColor c;
    } blobs[] = {{0.2, 0.3, 0.5, QColor(190, 40, 90)},
                 {0.75, 0.25, 0.45, QColor(40, 90, 200)},
                 {0.55, 0.8, 0.55, QColor(230, 120, 40)}};
    for (const auto& b : blobs) {
      const QPointF c(b.x * size.width(), b.y * size.height());
      QRadialGradient g(c, b.r * size.width());
      QColor edge = b.c;
      edge.setAlpha(0);
      g.setColorAt(0, b.c);
      g.setColorAt(1, edge);
      p.fillRect(img.rect(), g);
    }
    return img;
  }

  // A drawn album cover.
  static QImage coverImage(int side = 600) {
    QImage img(side, side, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, side, side);
    g.setColorAt(0, QColor(250, 180, 60));
    g.setColorAt(1, QColor(170, 30, 110));
    p.fillRect(img.rect(), g);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 70));
    p.drawEllipse(QPointF(side * 0.35, side * 0.4), side * 0.22, side * 0.22);
    p.setBrush(QColor(20, 10, 40, 120));
    p.drawEllipse(QPointF(side * 0.68, side * 0.66), side * 0.16, side * 0.16);
    return img;
  }

  struct Items {
    Backdrop* backdrop;
    ui::SceneItem* group;  // stands where the scene's root view would
    ArtworkView* artwork;
    ClockView* clock;
    ControlsPanel* controls;
    TopLeftButtons* buttons;
  };

  // Puts the pieces into the two layers for a window of `size` (each layer gets one item
  // that fills the window).
  static Items build(ui::SceneItem& background, ui::SceneItem& scene, const SceneEnv& env, QSize size) {
    const double w = size.width(), h = size.height();
    const double side = std::min(0.44 * h, 0.36 * w);
    const double cx = 0.5 * w;
    const QRectF art(cx - side / 2, 0.31 * h, side, side);
    const QRectF card(cx - 150, art.bottom() + 0.04 * h, 300, 128);
    const ui::Animation none = ui::Animation::none();
    Items items{};
    items.backdrop = background.add<Backdrop>(size);
    items.backdrop->setFrame(QRectF(0, 0, w, h), none);
    items.group = scene.add<ui::SceneItem>();
    items.group->setFrame(QRectF(0, 0, w, h), none);
    ui::SceneItem& g = *items.group;
    items.clock = g.add<ClockView>(env, h);
    items.clock->setFrame(QRectF(0, 0.07 * h, w, items.clock->contentHeight()), none);
    items.controls = g.add<ControlsPanel>(env);
    items.controls->setFrame(card, none);
    items.artwork = g.add<ArtworkView>(env, 18);
    items.artwork->setFrame(art, none);
    items.artwork->bump().setAmount(0.035);
    items.buttons = g.add<TopLeftButtons>(env);
    items.buttons->setFrame(QRectF(QPointF(28, 30), items.buttons->currentLayout().size), none);
    return items;
  }
};

}  // namespace qo::test
