#pragma once

#include <QColor>
#include <QFont>

#include "ui/animation.h"
#include "ui/paintedtexture.h"
#include "ui/sceneitem.h"
#include "ui/symbols.h"

namespace qo::ui {

// Makes sure `texture` holds `symbol` in `color` (opaque) at `pointSize`, centred in a square with
// a margin (painted only when symbol, size or weight change). Drawn centred on a point.
void ensureSymbolTexture(const GlPainter& painter, PaintedTexture& texture, Symbol symbol, double pointSize,
                         QFont::Weight weight, const QColor& color = Qt::white);
// Draws a symbol texture centred on `centre`, scaled by `scale`, at the painter's opacity.
void drawCentred(GlPainter& painter, PaintedTexture& texture, QPointF centre, double scale = 1);

// A symbol centred in its frame, in one colour, with the two effects of the scene: a
// replace (the old symbol shrinks and fades while the new one grows in) and a bounce
// (a quick rise and settle, played once per call).
class SymbolItem : public SceneItem {
 public:
  SymbolItem(Symbol symbol, double pointSize, QFont::Weight weight = QFont::DemiBold,
             const QColor& color = Qt::white);

  Symbol symbol() const { return symbol_; }
  // With `replace` the change plays the replace effect.
  void setSymbol(Symbol symbol, bool replace = false);
  void setPointSize(double pointSize);
  double pointSize() const { return pointSize_; }
  // The colour's alpha is the symbol's opacity (dimming).
  void setColor(const QColor& color);
  QColor color() const { return color_; }

  void bounce();
  int bounces() const { return bounces_; }
  bool isReplacing() const { return replace_.isAnimating(); }
  // Scale of the bounce `t` seconds after it started: up to 1.2 and back, settled by 0.5 s.
  static double bounceScale(double t);
  static constexpr double kBounceDuration = 0.5;
  static Animation replaceAnimation() { return Animation::spring(0.3, 0.8); }

  bool advance(double now) override;
  void paint(GlPainter& painter) override;

 private:
  Symbol symbol_, previous_;
  double pointSize_;
  QFont::Weight weight_;
  QColor color_;
  Animated<double> replace_{1.0};
  double bounceStart_ = -1;
  double bounceNow_ = 0;
  int bounces_ = 0;
  PaintedTexture textures_[2];
  int current_ = 0;
};

}  // namespace qo::ui
