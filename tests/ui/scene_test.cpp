/*
 * Renders SceneRenderer trees off screen through an OpenGL harness and checks pixels. It covers
 * rounded fills, device pixel ratio, shadows against a worked-out blur, textures, glass, blend
 * modes, opacity, transitions, springs and pointer hits. SceneTest switches the shared FrameClock
 * to manual, so FrameClock::shared().step drives every animation, and switches it back afterwards.
 * Each small SceneItem subclass draws one thing within its own bounds through GlPainter. The last
 * tests look at RenderContext's scratch framebuffers and at the shown state items report as they
 * join and leave a scene.
 */
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QPainter>

#include <gtest/gtest.h>

#include "support/glharness.h"
#include "ui/frameclock.h"
#include "ui/gltexture.h"
#include "ui/rendercontext.h"
#include "ui/scenerenderer.h"

namespace qo::ui {
namespace {

// A filled rounded rectangle with an optional shadow, the simplest drawn item.
class Box : public SceneItem {
 public:
  // Animation::none places the frame at once, so the first render already sees it.
  // setAcceptsPointer lets itemAt return the box.
  Box(QRectF frame, QColor color, double radius = 0) : color_(color), radius_(radius) {
    setFrame(frame, Animation::none());
    setAcceptsPointer(true);
  }
  void paint(GlPainter& p) override {
    // The shadow goes first so the fill covers it. The (0,6) offset pushes it downward.
    if (shadow_) p.drawShadow(bounds(), radius_, QColor(0, 0, 0, 255), 16, QPointF(0, 6));
    p.fillRoundedRect(bounds(), radius_, color_);
  }
  // Counts a click only when the release lands inside the item.
  void pointerReleased(QPointF, bool inside) override { clicks += inside ? 1 : 0; }
  bool shadow_ = false;
  int clicks = 0;

 private:
  QColor color_;
  double radius_;
};

class TextureBox : public SceneItem {
 public:
  explicit TextureBox(QRectF frame) { setFrame(frame, Animation::none()); }
  // Stretches the texture over bounds and clips it to radius.
  void paint(GlPainter& p) override { p.drawTexture(texture, bounds(), radius); }
  GlTexture texture;
  double radius = 0;
};

class GlassBox : public SceneItem {
 public:
  explicit GlassBox(QRectF frame) { setFrame(frame, Animation::none()); }
  // Glass with fixed parameters. The tests change only tint.
  void paint(GlPainter& p) override { p.drawGlass(bounds(), 20, 12, 1.4, tint); }
  std::optional<QColor> tint;
};

class SceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // In manual mode the shared clock moves only when a test calls step. Without a display the
    // ASSERT fails the test.
    FrameClock::shared().setManual(true);
    ASSERT_TRUE(gl.ok()) << "no OpenGL display";
  }
  // Restores live ticking so later users of the shared clock aren't left in manual mode.
  void TearDown() override { FrameClock::shared().setManual(false); }
  // Empty areas of these renders read back as black.
  QImage render(QSize size = {200, 200}, double dpr = 1.0) { return gl.render(scene, size, dpr); }

  test::GlOffscreen gl;
  SceneRenderer scene;
};

QColor at(const QImage& img, int x, int y) { return QColor(img.pixel(x, y)); }

TEST_F(SceneTest, RoundedRectanglesAreFilledWithSoftEdgesAndClearCorners) {
  // A top of 40.5 puts the edge through the middle of row 40, so that row is only partly covered.
  scene.root().add<Box>(QRectF(40, 40.5, 120, 80), QColor(255, 0, 0), 20);
  const QImage img = render();
  EXPECT_EQ(at(img, 100, 80), QColor(255, 0, 0));
  // The top edge runs through the middle of row 40.
  EXPECT_EQ(at(img, 41, 41), QColor(0, 0, 0));  // outside the corner arc
  EXPECT_EQ(at(img, 100, 20), QColor(0, 0, 0));
  // The anti-aliased edge is a blend, neither inside nor outside.
  const int edge = qRed(img.pixel(100, 40));
  EXPECT_GT(edge, 60);
  EXPECT_LT(edge, 200);
}

TEST_F(SceneTest, DevicePixelRatioScalesTheScene) {
  scene.root().add<Box>(QRectF(10, 10, 20, 20), QColor(0, 255, 0));
  // At ratio 2 the 50-point view is 100 pixels, so the box from 10 to 30 points covers pixels 20
  // to 60. Pixel 58 is inside and 62 is outside.
  const QImage img = render({50, 50}, 2.0);
  ASSERT_EQ(img.size(), QSize(100, 100));
  EXPECT_EQ(at(img, 58, 58), QColor(0, 255, 0));
  EXPECT_EQ(at(img, 62, 62), QColor(0, 0, 0));
}

TEST_F(SceneTest, ShadowFallsBelowItsShape) {
  Box* b = scene.root().add<Box>(QRectF(50, 50, 100, 60), QColor(255, 255, 255), 12);
  b->shadow_ = true;
  // White background and a white box, so the only darkening is the shadow.
  const QImage img = gl.render(scene, {200, 200}, 1.0, Qt::white);
  // Shadow offset 6 down: darker just below than just above.
  EXPECT_LT(qRed(img.pixel(100, 118)), qRed(img.pixel(100, 42)));
  // Row 118 is 8 below the box's bottom at 110, and row 42 is 8 above its top at 50.
  EXPECT_LT(qRed(img.pixel(100, 118)), 230);
  // Row 195 is beyond the blur's reach.
  EXPECT_EQ(qRed(img.pixel(100, 195)), 255);
}

// Only a white shadow, to compare with the blurred rounded rectangle computed here.
class ShadowBox : public SceneItem {
 public:
  ShadowBox(QRectF frame, double corner, double shadowRadius) : corner_(corner), shadowRadius_(shadowRadius) {
    setFrame(frame, Animation::none());
  }
  void paint(GlPainter& p) override { p.drawShadow(bounds(), corner_, Qt::white, shadowRadius_, QPointF(3, 5)); }
  // Public so the test can rebuild the expected shadow from the same numbers.
  double corner_, shadowRadius_;
};

// The shape shader's blurred rounded rectangle (exact along x, four samples along y).
double shadowAt(QPointF px, QRectF shape, double corner, double sigma) {
  // h is the half size, and p is the pixel relative to the shape's centre.
  const QPointF h(shape.width() / 2, shape.height() / 2);
  const QPointF p = px - shape.center();
  // The corner is capped at the smaller half size, so a huge radius becomes a pill or a circle.
  corner = std::min(corner, std::min(h.x(), h.y()));
  const auto along = [&](double x, double y) {
    // delta is 0 across the straight part and goes negative the further row y runs into the corner
    // band.
    const double delta = std::min(h.y() - corner - std::abs(y), 0.0);
    // curved is the shape's half width in that row: h.x on the straight part, shrinking along the
    // arc. Example: half width 45 and corner 12, with a row 6 into the band, gives 33 + √(144−36)
    // ≈ 43.4.
    const double curved = h.x() - corner + std::sqrt(std::max(0.0, corner * corner - delta * delta));
    const double k = std::sqrt(0.5) / sigma;
    // Exact 1-D Gaussian coverage of the span [−curved, curved] at x, from the error function.
    return 0.5 * (std::erf((x + curved) * k) - std::erf((x - curved) * k));
  };
  const double lo = p.y() - h.y(), hi = p.y() + h.y();
  // Integrates over ±3σ, but only over offsets where p.y − y stays within the shape's own rows.
  const double start = std::clamp(-3 * sigma, lo, hi), end = std::clamp(3 * sigma, lo, hi);
  const double step = (end - start) / 4;
  double v = 0, y = start + step / 2;
  for (int i = 0; i < 4; ++i, y += step)
    v += along(p.x(), p.y() - y) * std::exp(-y * y / (2 * sigma * sigma)) / (2.50662827463 * sigma) * step;
  // Clamped to 0..1 like an alpha.
  return std::clamp(v, 0.0, 1.0);
}

TEST_F(SceneTest, ShadowsDrawnFromTheirTextureMatchTheExactShadow) {
  // Two shadows a frame, so the cache holds more than one; the second scale reuses them.
  auto* a = scene.root().add<ShadowBox>(QRectF(30, 30, 90, 60), 12, 16);
  // A sharp corner and a larger radius, placed so its shadow reaches into a's.
  auto* b = scene.root().add<ShadowBox>(QRectF(110, 100, 60, 70), 0, 30);
  // 1, then 2, then 1 again: the last pass checks that returning to a scale already drawn still
  // matches.
  for (double dpr : {1.0, 2.0, 1.0}) {
    const QImage img = render({200, 200}, dpr);
    const auto shadow = [&](const ShadowBox* s, QPointF px) {
      // Expected shape in device pixels: the frame shifted by the (3,5) offset and scaled by dpr.
      // Sigma is half the radius, also scaled.
      const QRectF shape(s->frame().translated(3, 5).topLeft() * dpr, s->frame().size() * dpr);
      return shadowAt(px, shape, s->corner_ * dpr, s->shadowRadius_ / 2 * dpr);
    };
    int worst = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) {
        const QPointF px(x + 0.5, y + 0.5);
        const double under = shadow(a, px), over = shadow(b, px);
        // b is drawn after a, so the result is b's alpha plus a's alpha through what b leaves
        // uncovered.
        const double want = (over + (1 - over) * under) * 255;
        worst = std::max(worst, static_cast<int>(std::lround(std::abs(qRed(img.pixel(x, y)) - want))));
      }
    // No pixel is off by more than 3 of 255.
    EXPECT_LE(worst, 3) << "at dpr " << dpr;
  }
}

TEST_F(SceneTest, TexturesKeepTheirOrientationAndClipToTheirCorners) {
  auto* t = scene.root().add<TextureBox>(QRectF(0, 0, 100, 100));
  t->radius = 30;
  // A 2 by 2 texture with one colour per quadrant: red top left, green top right, blue bottom
  // left, white bottom right.
  t->texture.paint(QSizeF(2, 2), 1.0, [](QPainter& p) {
    p.fillRect(QRectF(0, 0, 1, 1), Qt::red);
    p.fillRect(QRectF(1, 0, 1, 1), Qt::green);
    p.fillRect(QRectF(0, 1, 1, 1), Qt::blue);
    p.fillRect(QRectF(1, 1, 1, 1), Qt::white);
  });
  const QImage img = render({100, 100});
  // The quadrant centres show the texture is neither flipped nor mirrored. A flip would put blue
  // at the top and red at the bottom.
  EXPECT_GT(qRed(img.pixel(30, 30)), 200);
  EXPECT_GT(qGreen(img.pixel(70, 30)), 200);
  EXPECT_GT(qBlue(img.pixel(30, 70)), 200);
  EXPECT_LT(qRed(img.pixel(30, 70)), 60);
  // Radius 30 cuts away the corner pixel.
  EXPECT_EQ(at(img, 1, 1), QColor(0, 0, 0));  // rounded off
}

TEST_F(SceneTest, GlassBlursAndTintsWhatLiesBehind) {
  scene.root().add<Box>(QRectF(0, 0, 100, 200), QColor(200, 40, 40));
  scene.root().add<Box>(QRectF(100, 0, 100, 200), QColor(40, 40, 200));
  auto* glass = scene.root().add<GlassBox>(QRectF(40, 60, 120, 80));
  QImage img = render();
  // Saves the render under this name so it can be looked at.
  test::saveForReview(img, QStringLiteral("scene-glass"));
  // Across the seam the glass mixes both colours; far from it each side keeps its hue.
  const QColor seam = at(img, 100, 100);
  EXPECT_GT(seam.red(), 70);
  EXPECT_GT(seam.blue(), 70);
  // Left of the seam, red still outweighs blue.
  EXPECT_GT(at(img, 50, 100).red(), at(img, 50, 100).blue());
  // Outside the glass nothing changes.
  EXPECT_EQ(at(img, 100, 20), QColor(40, 40, 200));
  // A white tint lightens the glass.
  glass->tint = QColor::fromRgbF(1, 1, 1, 0.5);
  img = render();
  // With the half-white tint, green rises above 100 from 40 on both sides.
  EXPECT_GT(at(img, 50, 100).green(), 100);
}

TEST_F(SceneTest, PlusLighterBrightensWhatIsBelow) {
  scene.root().add<Box>(QRectF(0, 0, 200, 200), QColor(100, 50, 20));
  Box* light = scene.root().add<Box>(QRectF(50, 50, 100, 100), QColor(80, 80, 80));
  light->setBlendMode(BlendMode::plusLighter);
  const QImage img = render();
  // plusLighter adds the channels: (100,50,20) + (80,80,80) = (180,130,100).
  EXPECT_EQ(at(img, 100, 100), QColor(180, 130, 100));
}

TEST_F(SceneTest, OpacityMultipliesDownTheTree) {
  // The transparent parent draws nothing itself. It only scales its child's opacity.
  Box* parent = scene.root().add<Box>(QRectF(0, 0, 200, 200), QColor(0, 0, 0, 0));
  parent->setOpacity(0.5, Animation::none());
  Box* child = parent->add<Box>(QRectF(50, 50, 100, 100), QColor(255, 255, 255));
  child->setOpacity(0.5, Animation::none());
  const QImage img = render();
  // 0.5 × 0.5 = 0.25 of white over black, about 64.
  EXPECT_NEAR(qRed(img.pixel(100, 100)), 64, 2);
}

TEST_F(SceneTest, TransitionsScaleAndFadeAndKeepALeavingItemUntilItsEnd) {
  Box* b = scene.root().add<Box>(QRectF(50, 50, 100, 100), QColor(255, 255, 255));
  b->setTransition(Transition::scale(0.5));
  // Absent with no animation: not drawn and not hit by the pointer.
  b->setPresent(false, Animation::none());
  EXPECT_FALSE(b->isDrawn());
  EXPECT_EQ(scene.itemAt({100, 100}), nullptr);

  b->setPresent(true, Animation::linear(1.0));
  FrameClock::shared().step(0.5);
  // Linear over 1 second, stepped by 0.5, gives presence 0.5.
  EXPECT_NEAR(b->presence(), 0.5, 1e-6);
  // Half way: scaled to 0.75 about the centre, at half opacity.
  QImage img = render();
  EXPECT_NEAR(qRed(img.pixel(100, 100)), 128, 3);
  // At presence 0.5 the 0.5 scale transition gives 0.75, so the 100-wide box spans 62.5 to 137.5
  // about centre 100. Pixel 60 is outside and 65 is inside.
  EXPECT_EQ(qRed(img.pixel(60, 60)), 0);
  EXPECT_NEAR(qRed(img.pixel(65, 65)), 128, 3);

  // Finishes the entrance, then starts leaving.
  FrameClock::shared().step(0.6);
  b->setPresent(false, Animation::linear(1.0));
  EXPECT_EQ(scene.itemAt({100, 100}), nullptr);  // no input while leaving
  FrameClock::shared().step(0.5);
  // Half way through leaving, the item is still drawn.
  EXPECT_TRUE(b->isDrawn());
  img = render();
  EXPECT_GT(qRed(img.pixel(100, 100)), 60);
  FrameClock::shared().step(0.6);
  // After the full second, the leaving item is no longer drawn.
  EXPECT_FALSE(b->isDrawn());
  img = render();
  EXPECT_EQ(qRed(img.pixel(100, 100)), 0);
}

TEST_F(SceneTest, SpringsRetargetSmoothly) {
  Box* b = scene.root().add<Box>(QRectF(0, 0, 10, 10), QColor(255, 255, 255));
  // Springs from x 0 toward 100.
  b->setFrame(QRectF(100, 0, 10, 10), Animation::spring(0.5, 0.8));
  FrameClock::shared().step(0.1);
  const double x1 = b->frame().x();
  b->setFrame(QRectF(0, 0, 10, 10), Animation::spring(0.5, 0.8));
  FrameClock::shared().step(0.016);
  // Still moving forward from its momentum right after the retarget.
  EXPECT_GT(b->frame().x(), x1);
  for (int i = 0; i < 200; ++i) FrameClock::shared().step(0.016);
  // 3.2 more seconds settle the spring back at 0.
  EXPECT_NEAR(b->frame().x(), 0, 0.01);
}

TEST_F(SceneTest, PointerHitsTheTopMostScaledItemAndClicksOnRelease) {
  Box* back = scene.root().add<Box>(QRectF(0, 0, 200, 200), QColor(10, 10, 10));
  Box* front = scene.root().add<Box>(QRectF(50, 50, 100, 100), QColor(200, 200, 200));
  front->setScale(0.5, Animation::none());  // now covers 75…125
  // Point 60 is inside front's frame but outside its scaled area, so the hit falls through to
  // back.
  EXPECT_EQ(scene.itemAt({60, 60}), back);
  EXPECT_EQ(scene.itemAt({100, 100}), front);
  scene.pointerPress({100, 100});
  EXPECT_TRUE(front->isPressed());
  // Released one pixel away, still inside, so it counts as a click.
  scene.pointerRelease({101, 101});
  EXPECT_EQ(front->clicks, 1);
  scene.pointerPress({100, 100});
  scene.pointerRelease({10, 10});  // dragged off: no click
  EXPECT_EQ(front->clicks, 1);
  // A fully transparent item takes no pointer input.
  front->setOpacity(0, Animation::none());
  EXPECT_EQ(scene.itemAt({100, 100}), back);
}

TEST_F(SceneTest, AnItemDeletedWhilePressedIsForgotten) {
  Box* b = scene.root().add<Box>(QRectF(0, 0, 100, 100), QColor(10, 10, 10));
  scene.pointerPress({50, 50});
  // Resetting the returned owner destroys the item while it is pressed.
  scene.root().takeChild(b).reset();
  EXPECT_EQ(scene.pressedItem(), nullptr);
  // The release after deletion must not reach the destroyed item.
  scene.pointerRelease({50, 50});
}

TEST_F(SceneTest, DegenerateGeometryDrawsNothingAndNeverCrashes) {
  // Zero size with a huge radius, then a NaN origin and infinite scale, plus a box far beyond
  // float precision. Rendering must still return an image.
  Box* b = scene.root().add<Box>(QRectF(0, 0, 0, 0), QColor(255, 255, 255), 1e9);
  b->setFrame(QRectF(std::nan(""), 0, 10, 10), Animation::none());
  b->setScale(std::numeric_limits<double>::infinity(), Animation::none());
  scene.root().add<Box>(QRectF(-1e12, -1e12, 2e12, 2e12), QColor(0, 0, 255), 5);
  const QImage img = render({64, 64});
  EXPECT_FALSE(img.isNull());
  // A zero size may give back either a null image or an empty one.
  EXPECT_TRUE(gl.render(scene, {0, 0}).isNull() || gl.render(scene, {0, 0}).size().isEmpty());
}

}  // namespace
}  // namespace qo::ui

namespace qo::ui {
namespace {

// Records when it comes on screen and leaves it.
TEST_F(SceneTest, ScratchFramebuffersStayWhileUsedAndGoWhenTheirSizeIsNoLongerAskedFor) {
  // scratch works on the current context, so the harness's context is made current first.
  gl.makeCurrent();
  RenderContext& res = RenderContext::current();
  // The first argument stays 5 throughout. The 300 by 200 size is asked for only this once.
  const unsigned old = res.scratch(5, QSize(300, 200))->handle();
  // Two sizes asked for every round (a card and its buttons) keep their framebuffers.
  const unsigned card = res.scratch(5, QSize(64, 32))->handle(), button = res.scratch(5, QSize(32, 64))->handle();
  // For 400 rounds only the two small sizes are asked for, and both return the same handle every
  // time.
  for (int i = 0; i < 400; ++i) {
    ASSERT_EQ(res.scratch(5, QSize(64, 32))->handle(), card) << i;
    ASSERT_EQ(res.scratch(5, QSize(32, 64))->handle(), button) << i;
  }
  // The size nobody asked for since has been freed; the ones in use stay.
  EXPECT_FALSE(res.gl().glIsFramebuffer(old));
  EXPECT_TRUE(res.gl().glIsFramebuffer(card));
}

class Watcher : public SceneItem {
 public:
  // Every value passed to shownChanged, in order.
  std::vector<bool> changes;

 protected:
  void shownChanged(bool shown) override { changes.push_back(shown); }
};

TEST(SceneItemShown, FollowsTheSceneAndThePresenceOfEveryAncestor) {
  SceneRenderer scene;
  auto group = std::make_unique<SceneItem>();
  auto* w = group->add<Watcher>();
  // The group isn't in a scene, so its child can't be shown.
  EXPECT_FALSE(w->isShown());  // not in a scene yet
  SceneItem* g = scene.root().addChild(std::move(group));
  EXPECT_TRUE(w->isShown());
  // Leaving with an animation keeps the group drawn, but the child's shown turns false at once.
  g->setPresent(false, Animation::easeOut(0.3));  // leaving: still drawn, no longer shown
  EXPECT_TRUE(g->isDrawn());
  EXPECT_FALSE(w->isShown());
  g->setPresent(true, Animation::none());
  w->setPresent(false, Animation::none());
  w->setPresent(true, Animation::none());
  auto taken = scene.root().takeChild(g);
  // True on joining the scene, false when the parent leaves, true when it returns, false then true
  // for the child's own presence, and false when taken out.
  EXPECT_EQ(w->changes, (std::vector<bool>{true, false, true, false, true, false}));
}

}  // namespace
}  // namespace qo::ui
