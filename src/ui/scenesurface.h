#pragma once

#include <QColor>
#include <QOpenGLWidget>

#include "ui/scenerenderer.h"

namespace qo::ui {

// Hosts one scene renderer in a window: the OpenGL surface the scene draws on, paced by
// the display, repainted only when the scene asks; forwards the pointer to the items.
class SceneSurface : public QOpenGLWidget {
  Q_OBJECT

 public:
  explicit SceneSurface(QWidget* parent = nullptr);
  ~SceneSurface() override;

  // The renderer's QObject parent is the surface, so items can reach the widget they
  // are drawn on (to lay child widgets over it).
  SceneRenderer& renderer() { return renderer_; }
  // The colour the surface is cleared to before the scene draws (transparent by default).
  void setClearColor(const QColor& color) { clear_ = color; }

  // The GL surface format of every scene window: OpenGL 3.3 core with alpha, swap
  // interval 1. Set as the default before the application object is made.
  static QSurfaceFormat format();

 protected:
  void initializeGL() override;
  void paintGL() override;
  void resizeGL(int w, int h) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  bool event(QEvent* event) override;

 private:
  SceneRenderer renderer_;
  QColor clear_ = Qt::transparent;
};

}  // namespace qo::ui
