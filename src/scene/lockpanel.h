#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <memory>

#include "state/appstate.h"

namespace qo::ui {
class SceneItem;
class SceneRenderer;
class SceneSurface;
class SceneWindow;
}  // namespace qo::ui

namespace qo {

// The content of a scene window: one OpenGL scene surface that fills the container and
// draws two layers of one scene, the background under the interactive scene, so the
// scene's glass and additive blends see the background's pixels. Each layer and each
// item put directly in a layer fill the window. The wallpaper, which takes no input and
// has no widgets over it, draws in a native GL window of its own (a SceneWindow) instead
// of a widget: far cheaper per frame on a software renderer.
class SceneContainer : public QWidget {
  Q_OBJECT

 public:
  // `drawnElsewhere`: another renderer draws the scene (a wallpaper surface's render
  // thread), so the container keeps the scene without a window or thread of its own.
  explicit SceneContainer(Presentation presentation, QWidget* parent = nullptr, bool drawnElsewhere = false);
  ~SceneContainer() override;

  Presentation presentation() const { return presentation_; }
  // None on a window system without OpenGL widgets (the tests' offscreen one): the scene
  // is kept and can be rendered, but nothing shows.
  ui::SceneSurface* surface() const { return surface_; }
  ui::SceneRenderer& renderer() const;
  ui::SceneItem& backgroundLayer() const { return *background_; }
  // For a scene in a window of its own (the wallpaper's): no frames while covered whole,
  // and at most this many a second (0: as the display paces them).
  void setFramesHeld(bool held);
  void setMaxFrameRate(double framesPerSecond);
  ui::SceneItem& sceneLayer() const { return *scene_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  Presentation presentation_;
  ui::SceneSurface* surface_ = nullptr;
  ui::SceneWindow* window_ = nullptr;
  QWidget* windowHost_ = nullptr;
  std::unique_ptr<ui::SceneRenderer> headless_;
  ui::SceneItem* background_;
  ui::SceneItem* scene_;
};

// The borderless panel that carries the scene onto the lock screen: transparent,
// without shadow, not activating the application when shown, click-through until
// the scene needs the pointer.
class LockPanel : public QWidget {
  Q_OBJECT

 public:
  explicit LockPanel(const QRect& frame, QWidget* parent = nullptr);

  void setContentView(QWidget* view);
  QWidget* contentView() const { return content_; }

  // Whether pointer events pass through the window to whatever lies below.
  void setIgnoresMouseEvents(bool ignores);
  bool ignoresMouseEvents() const { return ignoresMouseEvents_; }

  // Shows the panel on top without activating the application; takes it off screen.
  void orderFront();
  void orderOut();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void applyInputFlag();

  QPointer<QWidget> content_;
  bool ignoresMouseEvents_ = false;
};

}  // namespace qo
