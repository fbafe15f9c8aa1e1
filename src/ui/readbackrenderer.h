#pragma once

#include <QImage>
#include <QObject>
#include <QOffscreenSurface>

#include <atomic>
#include <functional>
#include <memory>

#include "ui/framemailbox.h"

namespace qo::ui {

class SceneRenderer;
class ReadbackThread;

// Draws a scene for a surface that takes finished images (a Wayland layer surface spoken
// beside the toolkit), on a thread that owns its GL context: the main thread records each
// frame and posts it through the same one-slot mailbox as the scene window (newest wins);
// the thread warms every program before its first frame, replays into a framebuffer
// object, reads the pixels back and hands them on, so the main thread never calls GL nor
// waits for the driver. The images are reused once the receiver holds no copy: nothing is
// allocated per frame after the first few.
class ReadbackRenderer : public QObject {
  Q_OBJECT

 public:
  // Runs on the render thread with each frame: premultiplied ARGB32, bottom row first
  // (as GL reads it). A copy the receiver keeps holds that image back from reuse.
  using Deliver = std::function<void(const QImage& bottomUp)>;

  // Main thread (the offscreen surface must be made there). The thread starts at once.
  explicit ReadbackRenderer(Deliver deliver, QObject* parent = nullptr);
  // Stops and joins the thread.
  ~ReadbackRenderer() override;

  // Every program compiled and drawn once on the render thread.
  bool isWarm() const { return warm_.load(); }
  // Records `renderer` at `pixels` (device pixels) and posts the frame to the thread.
  void post(SceneRenderer& renderer, QSize pixels, double dpr = 1.0);
  // Frames handed on so far, and images made for them (grows only with a new size, or
  // while the receiver holds on to every image).
  long delivered() const { return delivered_.load(); }
  int imagesMade() const { return imagesMade_.load(); }

 signals:
  void warmed();
  // No frame can be drawn: the context could not be made or was lost.
  void failed();

 private:
  friend class ReadbackThread;
  void stop();
  int registryKey_ = 0;
  Deliver deliver_;
  QOffscreenSurface surface_;
  FrameMailbox mailbox_;
  std::unique_ptr<ReadbackThread> thread_;
  std::atomic<bool> warm_{false};
  std::atomic<long> delivered_{0};
  std::atomic<int> imagesMade_{0};
};

}  // namespace qo::ui
