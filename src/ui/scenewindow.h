#pragma once

#include <QColor>
#include <QWindow>

#include <atomic>
#include <memory>

#include "ui/framemailbox.h"
#include "ui/scenerenderer.h"

namespace qo::ui {

class RenderThread;

// Hosts one scene renderer in a native window of its own, drawn by a render thread that
// owns the window's GL context: the main thread records each frame and posts it to the
// thread through a one-slot mailbox (newest wins); the thread replays it and swaps with
// swap interval 1, so the display paces it and a slow driver never holds the main thread.
// The thread compiles and warms every program before it draws the first frame, and the
// window shows nothing before that (the host may wait for warmed()). For scenes that take
// no input and have no widgets over them (the wallpaper).
//
// The seam for other window systems: the render thread draws into this QWindow's
// platform surface; a host that makes the window (a layer-shell surface, a window with
// desktop hints) only has to give it an OpenGL surface before it is shown.
class SceneWindow : public QWindow {
  Q_OBJECT

 public:
  explicit SceneWindow(QWindow* parent = nullptr);
  ~SceneWindow() override;

  SceneRenderer& renderer() { return renderer_; }
  void setClearColor(const QColor& color) { clear_ = color; }

  // Every program compiled and drawn once on the render thread.
  bool isWarm() const { return warm_.load(); }
  // Frames swapped to the screen so far, and frames recorded.
  long presentedFrames() const { return presented_.load(); }
  long recordedFrames() const { return recorded_; }
  // Render threads started (more than one after a surface was made again).
  int renderThreadsStarted() const { return threadsStarted_; }

  // Starts the render thread now if the window has a surface (it starts by itself on
  // the first show otherwise); the window can then warm before it is shown.
  void prepare();

 signals:
  void warmed();
  void firstFramePresented();

 protected:
  bool event(QEvent* event) override;
  void exposeEvent(QExposeEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class RenderThread;
  void startThread();
  void stopThread();
  void recordFrame();
  void onWarm();
  void onLost();

  SceneRenderer renderer_;
  QColor clear_ = Qt::transparent;
  FrameMailbox mailbox_;
  std::unique_ptr<RenderThread> thread_;
  std::atomic<bool> warm_{false};
  std::atomic<long> presented_{0};
  long recorded_ = 0;
  int threadsStarted_ = 0;
  bool firstSeen_ = false;
};

}  // namespace qo::ui
