/*
 * Renders recorded scene frames on a thread of its own and hands each one on as an image. The
 * constructor makes the offscreen surface on the main thread and starts a ReadbackThread. That
 * thread makes a context sharing the global share context and warms every program. It then loops:
 * it takes a frame from the mailbox, replays it into a framebuffer object, reads the pixels into a
 * reused QImage and calls the deliver callback. post() records on the main thread and hands the
 * frame over. stop() closes the mailbox, which ends the loop, and joins the thread; RenderThreads
 * holds a registration so it can call stop() as well.
 */
#include "ui/readbackrenderer.h"

#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QThread>

#include <vector>

#include "base/log.h"
#include "base/parkedthreads.h"
#include "ui/rendercontext.h"
#include "ui/renderthreads.h"
#include "ui/scenerenderer.h"
#include "ui/scenesurface.h"

namespace qo::ui {

class ReadbackThread : public JoinableThread {
 public:
  explicit ReadbackThread(ReadbackRenderer& owner) : owner_(owner) {}

 protected:
  void work() override {
    QOpenGLContext context;
    context.setFormat(SceneSurface::format());
    // Shares the textures the toolkit's other contexts made.
    context.setShareContext(QOpenGLContext::globalShareContext());
    // On failure nothing is warmed and warmed never fires; failed is emitted instead.
    if (!context.create() || !context.makeCurrent(&owner_.surface_)) {
      systemLog(QStringLiteral("the wallpaper's GL context could not be made"));
      fail();
      return;
    }
    {
      // The RenderContext lives in this scope, so its GL objects are freed while the context is
      // still current, before doneCurrent.
      RenderContext render(&context);
      render.warm(false);
      owner_.warm_.store(true);
      // Queued to owner_, so the signal's slots run on the owner's thread rather than on this one.
      QMetaObject::invokeMethod(&owner_, [o = &owner_] { emit o->warmed(); }, Qt::QueuedConnection);
      std::unique_ptr<QOpenGLFramebufferObject> fbo;
      while (!owner_.mailbox_.closed()) {
        std::unique_ptr<RecordedFrame> frame = owner_.mailbox_.take();
        // An empty take loops back to test closed() again.
        if (!frame) continue;
        const QSize size = frame->pixelSize();
        // An empty frame is only handed back; a context that can no longer be made current ends
        // the loop with failed.
        if (size.isEmpty() || !context.makeCurrent(&owner_.surface_)) {
          owner_.mailbox_.release(std::move(frame));
          if (size.isEmpty()) continue;
          fail();
          break;
        }
        // Remade only when the frame's pixel size changes, so frames of a steady size reuse one
        // framebuffer object.
        if (!fbo || fbo->size() != size)
          fbo = std::make_unique<QOpenGLFramebufferObject>(size, QOpenGLFramebufferObject::CombinedDepthStencil);
        render.replay(*frame, fbo->handle());
        // Released right after the replay, before the readback, so the frame is back with the
        // mailbox while the pixels are read.
        owner_.mailbox_.release(std::move(frame));
        QImage& image = freeImage(size);
        auto* gl = context.extraFunctions();
        gl->glBindFramebuffer(GL_FRAMEBUFFER, fbo->handle());
        gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
        // Packed as ARGB32 words whatever the byte order.
        gl->glReadPixels(0, 0, size.width(), size.height(), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, image.bits());
        owner_.deliver_(image);
        owner_.delivered_.fetch_add(1);
      }
      // Made current again so that the framebuffer object and the RenderContext's objects are
      // freed in this context.
      context.makeCurrent(&owner_.surface_);
      fbo.reset();
    }
    context.doneCurrent();
  }

 private:
  void fail() {
    QMetaObject::invokeMethod(&owner_, [o = &owner_] { emit o->failed(); }, Qt::QueuedConnection);
  }

  // An image of `size` that no receiver holds any more, made only when none is.
  QImage& freeImage(QSize size) {
    // First choice: an image of exactly this size that no QImage copy shares.
    for (QImage& image : images_)
      if (image.size() == size && image.isDetached()) {
        // The receiver's last reads of it happen before its release. (ThreadSanitizer
        // has no fences, and the count it orders lives in the toolkit, unseen by it.)
#ifndef __SANITIZE_THREAD__
        std::atomic_thread_fence(std::memory_order_acquire);
#endif
        return image;
      }
    // Counted before the second pass too, because replacing an image of the wrong size also
    // allocates.
    owner_.imagesMade_.fetch_add(1);
    // An unshared image of another size is replaced in place, so the vector grows only when every
    // image is still held.
    for (QImage& image : images_)
      if (image.size() != size && image.isDetached()) {
        image = QImage(size, QImage::Format_ARGB32_Premultiplied);
        return image;
      }
    images_.emplace_back(size, QImage::Format_ARGB32_Premultiplied);
    return images_.back();
  }

  ReadbackRenderer& owner_;
  std::vector<QImage> images_;
};

ReadbackRenderer::ReadbackRenderer(Deliver deliver, QObject* parent) : QObject(parent), deliver_(std::move(deliver)) {
  // The surface exists before the thread starts, because the thread makes its context current on
  // it.
  surface_.setFormat(SceneSurface::format());
  surface_.create();
  thread_ = std::make_unique<ReadbackThread>(*this);
  thread_->start();
  // Registered so RenderThreads can stop this thread as well; stop() unregisters first.
  registryKey_ = RenderThreads::add([this] { stop(); });
}

ReadbackRenderer::~ReadbackRenderer() { stop(); }

void ReadbackRenderer::stop() {
  // Can run twice (the registry, then the destructor); after the first run thread_ is null.
  if (!thread_) return;
  RenderThreads::remove(registryKey_);
  mailbox_.close();
  if (!joinUnlessParked(*thread_)) {
    // Stopped inside the GL library by a broken display, for good: the process is ending.
    (void)thread_.release();
    return;
  }
  thread_.reset();
}

void ReadbackRenderer::post(SceneRenderer& renderer, QSize pixels, double dpr) {
  // acquire gives a frame object to record into; post hands it to the thread.
  std::unique_ptr<RecordedFrame> frame = mailbox_.acquire();
  renderer.record(*frame, pixels, dpr);
  mailbox_.post(std::move(frame));
}

}  // namespace qo::ui
