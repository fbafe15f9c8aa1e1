#include "ui/scenewindow.h"

#include <QGuiApplication>
#include <QExposeEvent>
#include <QImage>
#include <QFile>
#include <QSaveFile>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QPlatformSurfaceEvent>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <xcb/xcb.h>
#include <unistd.h>

#include "base/log.h"
#include "base/parkedthreads.h"
#include "ui/rendercontext.h"
#include "ui/renderthreads.h"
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
class RenderThread : public JoinableThread {
 public:
  RenderThread(SceneWindow* window, FrameMailbox& mailbox)
      : window_(window), mailbox_(mailbox), capture_(qEnvironmentVariableIsSet("QO_CAPTURE_FIRST_FRAME")) {}

 protected:
  void work() override {
    QOpenGLContext context;
    QSurfaceFormat format = SceneSurface::format();
    format.setSwapInterval(1);
    context.setFormat(format);
    if (!context.create() || !context.makeCurrent(window_)) {
      systemLog(QStringLiteral("the scene's GL context could not be made"));
      lost();
      return;
    }
    context_ = &context;
    spare_ = window_->spare_.get();
    unsigned target = 0;
    if (!bindUnshown(target)) {
      lost();
      context_ = nullptr;
      return;
    }
    {
      RenderContext render(&context);
      render.warm(true, target);
      window_->warm_.store(true);
      QMetaObject::invokeMethod(window_, [w = window_] { w->onWarm(); }, Qt::QueuedConnection);
      bool idleWarm = true;
      while (!mailbox_.closed()) {
        // After the first frame the combinations not warmed yet are drawn while idle.
        std::unique_ptr<RecordedFrame> frame;
        if (idleWarm && window_->presented_.load() > 0) {
          frame = mailbox_.takeWithin(std::chrono::milliseconds(4));
          if (!frame) {
            if (!bindUnshown(target)) {
              lost();
              break;
            }
            idleWarm = render.warmMore(target);
            if (!idleWarm) window_->allWarm_.store(true);
            continue;
          }
        } else {
          frame = mailbox_.take();
          if (!frame) continue;
        }
        if (frame->warmOnly()) {
          // Makes the driver finish its code for this content; nothing is shown.
          if (!bindUnshown(target)) {
            mailbox_.release(std::move(frame));
            lost();
            break;
          }
          render.replay(*frame, target);
          context.functions()->glFinish();
          mailbox_.release(std::move(frame));
          continue;
        }
        if (!bindWindow(*frame)) {
          mailbox_.release(std::move(frame));
          lost();
          break;
        }
        render.replay(*frame, context.defaultFramebufferObject());
        const QSize size = frame->pixelSize();
        const std::uint32_t generation = frame->surfaceGeneration();
        mailbox_.release(std::move(frame));
        if (window_->presented_.load() == 0 && capture_) captureFirstFrame(context, size);
        context.swapBuffers(window_);
        window_->presentedState_.store(SceneWindow::packPresented(generation, size));
        const long count = window_->presented_.fetch_add(1) + 1;
        if (count == 1) {
          if (!firstFrameLogged.exchange(true))
            systemLog(QStringLiteral("first frame after %1 ms").arg(processAgeMs()));
          QMetaObject::invokeMethod(window_, [w = window_] { emit w->firstFramePresented(); }, Qt::QueuedConnection);
        }
      }
      // The GL objects go with the context current, on a surface that is not the window's.
      if (!spare_ || !context.makeCurrent(spare_)) context.makeCurrent(window_);
    }
    context.doneCurrent();
    context_ = nullptr;
  }

 private:
  void lost() {
    QMetaObject::invokeMethod(window_, [w = window_] { w->onLost(); }, Qt::QueuedConnection);
  }

  // Drawing that is never shown (warm-ups) goes to the spare surface, never into the
  // window's drawable: the driver reads a drawable's size when it first draws on it after
  // a swap or after another surface was bound, so a warm-up drawn there while the window
  // system has the window at another size would leave the next shown frame in buffers of
  // that size. Only when no spare surface can be bound does it go to the window. Answers
  // the framebuffer to draw into.
  bool bindUnshown(unsigned& target) {
    windowFresh_ = false;
    if (spare_ && context_->makeCurrent(spare_)) {
      target = context_->defaultFramebufferObject();
      return true;
    }
    spare_ = nullptr;
    if (!context_->isValid() || !context_->makeCurrent(window_)) return false;
    target = context_->defaultFramebufferObject();
    return true;
  }

  // Binds the window's drawable for `frame`: afresh (so the driver reads its size anew)
  // for the first frame of every surface state the window counted and after anything
  // else was drawn, so no frame of a new state is drawn into buffers sized before it.
  bool bindWindow(const RecordedFrame& frame) {
    const bool afresh =
        !windowFresh_ || frame.surfaceGeneration() != boundGeneration_ || frame.pixelSize() != boundSize_;
    if (afresh && spare_ && context_->surface() == static_cast<QSurface*>(window_)) context_->makeCurrent(spare_);
    if (!context_->isValid() || !context_->makeCurrent(window_)) return false;
    windowFresh_ = true;
    boundGeneration_ = frame.surfaceGeneration();
    boundSize_ = frame.pixelSize();
    return true;
  }

  // The first presented frame as it is swapped, for the tests that check it holds every
  // layer: saved under the runtime folder when QO_CAPTURE_FIRST_FRAME is set.
  void captureFirstFrame(QOpenGLContext& context, QSize size) {
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty() || size.isEmpty()) return;
    QImage image(size, QImage::Format_RGBA8888);
    auto* f = context.functions();
    f->glBindFramebuffer(GL_FRAMEBUFFER, context.defaultFramebufferObject());
    f->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    f->glReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    image.mirrored().save(dir + QStringLiteral("/quorvane-orbel-first-frame.png"));
  }

  SceneWindow* window_;
  FrameMailbox& mailbox_;
  const bool capture_;

  QOpenGLContext* context_ = nullptr;
  QOffscreenSurface* spare_ = nullptr;
  // Whether the window's drawable is bound with nothing but shown frames drawn since.
  bool windowFresh_ = false;
  std::uint32_t boundGeneration_ = 0;
  QSize boundSize_;
};

SceneWindow::SceneWindow(QWindow* parent) : QWindow(parent), renderer_(this) {
  setSurfaceType(QSurface::OpenGLSurface);
  QSurfaceFormat f = SceneSurface::format();
  f.setSwapInterval(1);
  setFormat(f);
  setFlag(Qt::WindowTransparentForInput);
  connect(&renderer_, &SceneRenderer::updateRequested, this, &QWindow::requestUpdate);
  settle_.setInterval(50);
  connect(&settle_, &QTimer::timeout, this, &SceneWindow::settleSize);
  // A host that sizes the scene does it after the window's own resize.
  connect(&renderer_, &SceneRenderer::sizeChanged, this, [this] { surfaceChanged(); });
  // For measurements from outside (the whole-application benchmark): the frames swapped
  // so far, written once a second to the file that QO_FRAME_COUNT_FILE names.
  if (const QString path = qEnvironmentVariable("QO_FRAME_COUNT_FILE"); !path.isEmpty()) {
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, [this, path] {
      QSaveFile file(path);
      if (!file.open(QIODevice::WriteOnly)) return;
      file.write(QByteArray::number(static_cast<qlonglong>(presented_.load())) + '\n');
      file.commit();
    });
    timer->start(1000);
  }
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
  allWarm_.store(false);
  // Frames the last thread presented say nothing of what the new one will.
  ++surfaceGeneration_;
  if (!spare_) {
    spare_ = std::make_unique<QOffscreenSurface>();
    spare_->setFormat(format());
    spare_->create();
  }
  thread_ = std::make_unique<RenderThread>(this, mailbox_);
  ++threadsStarted_;
  thread_->start();
  registryKey_ = RenderThreads::add([this] { stopThread(); });
}

void SceneWindow::stopThread() {
  if (!thread_) return;
  RenderThreads::remove(registryKey_);
  mailbox_.close();
  if (!joinUnlessParked(*thread_)) {
    // Stopped inside the GL library by a broken display, for good: the process is ending.
    (void)thread_.release();
    return;
  }
  thread_.reset();
  mailbox_.reopen();
  warm_.store(false);
  allWarm_.store(false);
}

void SceneWindow::onWarm() {
  // Until the scene is ready, frames are drawn but not presented: they also warm the
  // driver for exactly what the first frame shows.
  if (ready_) {
    if (isExposed()) recordFrame();
    settleSize();
    return;
  }
  sinceWarm_.start();
  if (!warmTimer_) {
    warmTimer_ = new QTimer(this);
    warmTimer_->setInterval(16);
    connect(warmTimer_, &QTimer::timeout, this, &SceneWindow::warmTick);
  }
  warmTimer_->start();
  warmTick();
}

void SceneWindow::warmTick() {
  if (!thread_ || !warm_.load()) return;
  const bool ready = renderer_.root().treeReadyToShow() || sinceWarm_.elapsed() > kReadyDeadlineMs;
  if (ready) {
    warmTimer_->stop();
    ready_ = true;
    emit warmed();
    if (isExposed()) recordFrame();
    return;
  }
  const QSize px = framePixels();
  if (px.isEmpty()) return;
  std::unique_ptr<RecordedFrame> frame = mailbox_.acquire();
  renderer_.record(*frame, px, devicePixelRatio(), clear_);
  frame->setWarmOnly(true);
  mailbox_.post(std::move(frame));
}

void SceneWindow::onLost() {
  // The context or surface went away under the thread: start again on the window as it
  // is now; the first frame comes once the new thread is warm.
  stopThread();
  if (handle()) startThread();
}

void SceneWindow::recordFrame() { gate_.request(); }

bool SceneWindow::drawNow() {
  if (!thread_ || !warm_.load() || !ready_ || !isExposed()) return false;
  const QSize px = framePixels();
  if (px.isEmpty()) return false;
  if (presented_.load() == 0 && !surfaceHasSize()) {
    QTimer::singleShot(16, this, &QWindow::requestUpdate);
    return false;
  }
  std::unique_ptr<RecordedFrame> frame = mailbox_.acquire();
  if (clearOnly_)
    frame->reset(px, devicePixelRatio(), clear_);
  else
    renderer_.record(*frame, px, devicePixelRatio(), clear_);
  frame->setSurfaceGeneration(surfaceGeneration_);
  ++recorded_;
  mailbox_.post(std::move(frame));
  return true;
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
  // The window system may have changed the window's size without a resize event of its
  // own (a shrink and a growth that the toolkit read as one), so an expose is a new state.
  surfaceChanged();
}

void SceneWindow::surfaceChanged() {
  ++surfaceGeneration_;
  settleSize();
}

std::uint64_t SceneWindow::packPresented(std::uint32_t generation, QSize size) {
  const auto side = [](int v) { return static_cast<std::uint64_t>(std::clamp(v, 0, 0xffff)); };
  return static_cast<std::uint64_t>(generation) << 32 | side(size.width()) << 16 | side(size.height());
}

QSize SceneWindow::presentedSize() const {
  const std::uint64_t packed = presentedState_.load();
  return {static_cast<int>(packed >> 16 & 0xffffu), static_cast<int>(packed & 0xffffu)};
}

void SceneWindow::settleSize() {
  // Settled only by a frame recorded after the last change: an older one may have been
  // drawn while the window system had the window at another size. Nothing to wait for
  // while no frame can show: the next expose, size or release starts it again.
  const QSize px = framePixels();
  const bool settled = presentedState_.load() == packPresented(surfaceGeneration_, px);
  if (px.isEmpty() || !isExposed() || gate_.isHeld() || !thread_ || settled) {
    settle_.stop();
    return;
  }
  if (!settle_.isActive()) settle_.start();
  // Not before the thread is warm and the scene ready: onWarm() draws then.
  if (warm_.load() && ready_) recordFrame();
}

bool SceneWindow::surfaceHasSize() const {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection() || !handle()) return true;
  xcb_connection_t* c = x11->connection();
  xcb_get_geometry_reply_t* g =
      xcb_get_geometry_reply(c, xcb_get_geometry(c, static_cast<xcb_drawable_t>(winId())), nullptr);
  if (!g) return true;
  const QSize px = framePixels();
  const bool same = g->width == px.width() && g->height == px.height();
  free(g);
  return same;
}

void SceneWindow::resizeEvent(QResizeEvent*) {
  if (!sizedByHost_) renderer_.setSize(QSizeF(width(), height()));
  requestUpdate();
  surfaceChanged();
}

QSize SceneWindow::framePixels() const {
  if (QSizeF(size()) != renderer_.size()) return {};
  const double dpr = devicePixelRatio();
  return {static_cast<int>(width() * dpr + 0.5), static_cast<int>(height() * dpr + 0.5)};
}

}  // namespace qo::ui
