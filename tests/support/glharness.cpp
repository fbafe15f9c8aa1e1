/*
 * Gives tests a display and a GL context: ensureGlDisplay finds or starts an X server once per
 * process, GlOffscreen builds a context and offscreen surface on it, and render draws a scene into
 * a framebuffer object and reads the pixels back.
 */
#include "support/glharness.h"

#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QProcess>
#include <QSocketNotifier>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

#include "ui/scenerenderer.h"
#include "ui/scenesurface.h"

namespace qo::test {

bool ensureGlDisplay() {
  // The first answer is cached: a failed start is never retried, and later calls only return it.
  static int state = -1;  // -1 unknown, 0 failed, 1 ready
  if (state >= 0) return state == 1;
  if (!qEnvironmentVariableIsEmpty("QO_TEST_DISPLAY")) {
    qputenv("DISPLAY", qgetenv("QO_TEST_DISPLAY"));
    return (state = 1) == 1;
  }
  // Xvfb writes the display number it chose to the pipe once it accepts clients.
  int fds[2];
  if (pipe(fds) != 0) return (state = 0) == 1;
  // Made before the fork: the child of a process with threads calls only what is safe
  // there (no allocation) until it execs.
  const std::string fd = std::to_string(fds[1]);
  const pid_t pid = fork();
  if (pid == 0) {
    // The child is killed when its parent dies, so Xvfb does not outlive the test process.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    close(fds[0]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset",
           static_cast<char*>(nullptr));
    // Reached only when exec fails; the exit closes the write end, so the parent's read sees end
    // of file and the empty number marks failure.
    _exit(127);
  }
  close(fds[1]);
  if (pid < 0) return (state = 0) == 1;
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) return (state = 0) == 1;
  qputenv("DISPLAY", QByteArray(":") + QByteArray::fromStdString(number));
  return (state = 1) == 1;
}

void saveForReview(const QImage& image, const QString& name) {
  const QString dir = qEnvironmentVariable("QO_TEST_SAVE_DIR");
  if (!dir.isEmpty()) image.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

GlOffscreen::GlOffscreen() {
  if (!ensureGlDisplay()) return;
  context_.setFormat(ui::SceneSurface::format());
  context_.setShareContext(QOpenGLContext::globalShareContext());
  if (!context_.create()) return;
  surface_.setFormat(context_.format());
  surface_.create();
  // ok_ stays false if any step fails, and the other methods then do nothing; render answers an
  // empty image.
  ok_ = surface_.isValid() && context_.makeCurrent(&surface_);
}

GlOffscreen::~GlOffscreen() {
  if (ok_) context_.makeCurrent(&surface_);
}

void GlOffscreen::makeCurrent() {
  if (ok_) context_.makeCurrent(&surface_);
}

QImage GlOffscreen::render(ui::SceneRenderer& renderer, QSize size, double dpr, const QColor& clear) {
  if (!ok_) return {};
  makeCurrent();
  renderer.setSize(QSizeF(size));
  // The logical size scaled and rounded: 800x600 at dpr 1.5 gives a 1200x900 framebuffer.
  const QSize px(qRound(size.width() * dpr), qRound(size.height() * dpr));
  QOpenGLFramebufferObjectFormat format;
  format.setAttachment(QOpenGLFramebufferObject::NoAttachment);
  QOpenGLFramebufferObject fbo(px, format);
  renderer.render(fbo.handle(), px, dpr, clear);
  // Waits for the GPU to finish drawing before the pixels are read back.
  context_.functions()->glFinish();
  return fbo.toImage(true);
}

}  // namespace qo::test
