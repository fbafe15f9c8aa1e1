#include "ui/scenewindow.h"

#include <QCoreApplication>
#include <QExposeEvent>
#include <QFile>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QPlatformSurfaceEvent>
#include <QStandardPaths>
#include <QThread>

#include <ctime>
#include <unistd.h>

#include "base/log.h"
#include "ui/rendercontext.h"
#include "ui/scenesurface.h"

namespace qo::ui {
namespace {

// Milliseconds since this process was started (exec), from the kernel's own record.
long processAgeMs() {
  QFile stat(QStringLiteral("/proc/self/stat"));
  if (!stat.open(QIODevice::ReadOnly)) return -1;
  const QByteArray text = stat.readAll();
  // Fields after the command name, which may hold spaces, in parentheses.
  const qsizetype close = text.lastIndexOf(')');
  if (close < 0) return -1;
  const QList<QByteArray> fields = text.mid(close + 2).split(' ');
  // starttime is field 22 of the line, the 20th after the name.
  if (fields.size() < 20) return -1;
  bool ok = false;
  const double ticks = fields[19].toDouble(&ok);
  const long hz = sysconf(_SC_CLK_TCK);
  timespec now{};
  if (!ok || hz <= 0 || clock_gettime(CLOCK_BOOTTIME, &now) != 0) return -1;
  const double nowMs = static_cast<double>(now.tv_sec) * 1000 + static_cast<double>(now.tv_nsec) / 1e6;
  return static_cast<long>(nowMs - ticks * 1000.0 / static_cast<double>(hz));
}

std::atomic<bool> firstFrameLogged{false};

}  // namespace

// The thread that owns a scene window's GL context: warms, then replays posted frames.
class RenderThread : public QThread {
 public:
  RenderThread(SceneWindow* window, FrameMailbox& mailbox) : window_(window), mailbox_(mailbox) {}

 protected:
  void run() override {
    QOpenGLContext context;
    QSurfaceFormat format = SceneSurface::format();
    format.setSwapInterval(1);
    context.setFormat(format);
    if (!context.create() || !context.makeCurrent(window_)) {
      systemLog(QStringLiteral("the scene's GL context could not be made"));
      lost();
      return;
    }
    {
      RenderContext render(&context);
      render.warm(true, context.defaultFramebufferObject());
      window_->warm_.store(true);
      QMetaObject::invokeMethod(window_, [w = window_] { w->onWarm(); }, Qt::QueuedConnection);
      bool idleWarm = true;
      while (!mailbox_.closed()) {
        // After the first frame the combinations not warmed yet are drawn while idle.
        std::unique_ptr<RecordedFrame> frame;
        if (idleWarm && window_->presented_.load() > 0) {
          frame = mailbox_.takeWithin(std::chrono::milliseconds(4));
          if (!frame) {
            if (context.makeCurrent(window_)) idleWarm = render.warmMore(context.defaultFramebufferObject());
            continue;
          }
        } else {
          frame = mailbox_.take();
          if (!frame) continue;
        }
        if (!context.isValid() || !context.makeCurrent(window_)) {
          mailbox_.release(std::move(frame));
          lost();
          break;
        }
        render.replay(*frame, context.defaultFramebufferObject());
        mailbox_.release(std::move(frame));
        context.swapBuffers(window_);
        const long count = window_->presented_.fetch_add(1) + 1;
        if (count == 1) {
          if (!firstFrameLogged.exchange(true))
            systemLog(QStringLiteral("first frame after %1 ms").arg(processAgeMs()));
          QMetaObject::invokeMethod(window_, [w = window_] { emit w->firstFramePresented(); }, Qt::QueuedConnection);
        }
      }
      context.makeCurrent(window_);
    }
    context.doneCurrent();
  }

 private:
  void lost() {
    QMetaObject::invokeMethod(window_, [w = window_] { w->onLost(); }, Qt::QueuedConnection);
  }

  SceneWindow* window_;
  FrameMailbox& mailbox_;
};

SceneWindow::SceneWindow(QWindow* parent) : QWindow(parent), renderer_(this) {
  setSurfaceType(QSurface::OpenGLSurface);
  QSurfaceFormat f = SceneSurface::format();
  f.setSwapInterval(1);
  setFormat(f);
  setFlag(Qt::WindowTransparentForInput);
  connect(&renderer_, &SceneRenderer::updateRequested, this, &QWindow::requestUpdate);
}

SceneWindow::~SceneWindow() {
  stopThread();
  renderer_.clear();
}

void SceneWindow::prepare() {
  if (!handle()) create();
  if (handle()) startThread();
}

void SceneWindow::startThread() {
  if (thread_) return;
  warm_.store(false);
  thread_ = std::make_unique<RenderThread>(this, mailbox_);
  ++threadsStarted_;
  thread_->start();
}

void SceneWindow::stopThread() {
  if (!thread_) return;
  mailbox_.close();
  thread_->wait();
  thread_.reset();
  mailbox_.reopen();
  warm_.store(false);
}

void SceneWindow::onWarm() {
  emit warmed();
  if (isExposed()) recordFrame();
}

void SceneWindow::onLost() {
  // The context or surface went away under the thread: start again on the window as it
  // is now; the first frame comes once the new thread is warm.
  stopThread();
  if (handle()) startThread();
}

void SceneWindow::recordFrame() {
  if (!thread_ || !warm_.load() || !isExposed()) return;
  const double dpr = devicePixelRatio();
  const QSize px(static_cast<int>(width() * dpr + 0.5), static_cast<int>(height() * dpr + 0.5));
  if (px.isEmpty()) return;
  std::unique_ptr<RecordedFrame> frame = mailbox_.acquire();
  renderer_.record(*frame, px, dpr, clear_);
  ++recorded_;
  mailbox_.post(std::move(frame));
}

bool SceneWindow::event(QEvent* e) {
  switch (e->type()) {
    case QEvent::UpdateRequest:
      recordFrame();
      return true;
    case QEvent::PlatformSurface: {
      // The thread draws on the surface: it stops before the surface goes and starts
      // again on a new one.
      const auto type = static_cast<QPlatformSurfaceEvent*>(e)->surfaceEventType();
      if (type == QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed)
        stopThread();
      else if (type == QPlatformSurfaceEvent::SurfaceCreated)
        startThread();
      break;
    }
    default:
      break;
  }
  return QWindow::event(e);
}

void SceneWindow::exposeEvent(QExposeEvent*) {
  if (isExposed()) recordFrame();
}

void SceneWindow::resizeEvent(QResizeEvent*) {
  renderer_.setSize(QSizeF(width(), height()));
}

}  // namespace qo::ui
