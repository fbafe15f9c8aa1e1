// The floor of the memory benchmark: an empty OpenGL window of Qt, with the scene
// windows' surface format, at the size of the screen, clearing and swapping at the
// display's rate. Whatever the application uses beyond this is its own.
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLWindow>
#include <QScreen>
#include <QSurfaceFormat>

namespace {

class EmptyWindow : public QOpenGLWindow {
 protected:
  void paintGL() override {
    QOpenGLFunctions* f = context()->functions();
    f->glClearColor(0.05f, 0.04f, 0.12f, 1);
    f->glClear(GL_COLOR_BUFFER_BIT);
    update();  // the next frame, paced by the swap
  }
};

}  // namespace

int main(int argc, char** argv) {
  // The scene surface's format, written out: linking the library for it would load
  // libraries (widgets, FFTW, …) that an empty window does not need.
  QSurfaceFormat f;
  f.setRenderableType(QSurfaceFormat::OpenGL);
  f.setVersion(3, 3);
  f.setProfile(QSurfaceFormat::CoreProfile);
  f.setAlphaBufferSize(8);
  f.setDepthBufferSize(0);
  f.setStencilBufferSize(0);
  f.setSamples(0);
  f.setSwapInterval(1);
  QSurfaceFormat::setDefaultFormat(f);
  QGuiApplication app(argc, argv);
  EmptyWindow window;
  window.setGeometry(QGuiApplication::primaryScreen()->geometry());
  window.show();
  return app.exec();
}
