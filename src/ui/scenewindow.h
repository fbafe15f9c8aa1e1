#pragma once

#include <QColor>
#include <QOpenGLWindow>

#include "ui/scenerenderer.h"

namespace qo::ui {

// Hosts one scene renderer in a native window of its own that draws straight into its
// swap chain: for scenes that take no input and have no widgets over them (the
// wallpaper). A QOpenGLWidget's frame is composed into its top-level's backing store
// afterwards, which on a software renderer costs more than the scene itself.
class SceneWindow : public QOpenGLWindow {
  Q_OBJECT

 public:
  SceneWindow();
  ~SceneWindow() override;

  SceneRenderer& renderer() { return renderer_; }
  void setClearColor(const QColor& color) { clear_ = color; }

 protected:
  void paintGL() override;
  void resizeGL(int w, int h) override;

 private:
  SceneRenderer renderer_;
  QColor clear_ = Qt::transparent;
};

}  // namespace qo::ui
