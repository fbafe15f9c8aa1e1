#pragma once

#include <QColor>
#include <QOffscreenSurface>
#include <QElapsedTimer>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <memory>

#include "ui/framegate.h"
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

  // Every early program drawn once on the render thread, and the scene ready to show
  // (every drawn item has its content, or a few seconds passed): the host may show it.
  bool isWarm() const { return ready_; }
  // Every program drawn in every blend and target it has (the rest after the first frame).
  bool isFullyWarm() const { return allWarm_.load(); }
  // Frames swapped to the screen so far, and frames recorded.
  long presentedFrames() const { return presented_.load(); }
  // The size in device pixels of the last frame swapped to the screen.
  QSize presentedSize() const;
  long recordedFrames() const { return recorded_; }
  // Render threads started (more than one after a surface was made again).
  int renderThreadsStarted() const { return threadsStarted_; }

  // Starts the render thread now if the window has a surface (it starts by itself on
  // the first show otherwise); the window then warms before it is shown, drawing frames
  // that are never presented until the scene is ready.
  void prepare();
  // The host sets the scene's size (else it follows the window's). Frames are drawn only
  // while the window has the scene's size, so none is drawn for a size on its way out.
  void setSceneSizedByHost(bool byHost) { sizedByHost_ = byHost; }
  // Records a frame now and posts it to the render thread; false when none can be drawn
  // yet (not warm, not exposed, sizes disagree). Benchmarks drive frames with it.
  bool drawNow();
  // Frames hold the clear alone: the floor of this window's cost on this renderer, which
  // benchmarks measure the scene against.
  void setClearOnly(bool on) { clearOnly_ = on; }
  // Covered whole: no frame is drawn until released, which draws one at once.
  void setFramesHeld(bool held) { gate_.setHeld(held); }
  bool framesHeld() const { return gate_.isHeld(); }
  // At most this many frames a second whatever asks for a redraw (0: as the display paces).
  void setMaxFrameRate(double framesPerSecond) { gate_.setMaxRate(framesPerSecond); }
  // Longest wait for the scene's items before it shows anyway.
  static constexpr int kReadyDeadlineMs = 4000;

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
  void warmTick();
  // The frame's size in device pixels, or none while the window and the scene disagree.
  QSize framePixels() const;
  void onLost();
  // Until a frame recorded after the last surface change is on screen at the window's
  // size, asks for one again and again: a change must end in a frame at the new size
  // however frames, events and the window system's own changes interleave.
  void settleSize();
  // A resize, expose or surface event: a new state of the surface, which frames carry so
  // the render thread binds the window's drawable afresh for it.
  void surfaceChanged();
  // The generation and size of a presented frame in one word the main thread reads whole.
  static std::uint64_t packPresented(std::uint32_t generation, QSize size);

  SceneRenderer renderer_;
  // Every frame the window draws for its scene passes here.
  FrameGate gate_{[this] { return drawNow(); }};
  QColor clear_ = Qt::transparent;
  FrameMailbox mailbox_;
  std::unique_ptr<RenderThread> thread_;
  // Where the thread draws what is never shown, and what it binds for a moment so the
  // driver reads the window's size afresh.
  std::unique_ptr<QOffscreenSurface> spare_;
  std::atomic<bool> warm_{false};
  std::atomic<bool> allWarm_{false};
  std::atomic<long> presented_{0};
  std::atomic<std::uint64_t> presentedState_{0};  // packPresented() of the last frame swapped
  QTimer settle_;
  std::uint32_t surfaceGeneration_ = 0;  // counted on every surface change
  long recorded_ = 0;
  int threadsStarted_ = 0;
  int registryKey_ = 0;
  bool ready_ = false;
  bool sizedByHost_ = false;
  bool clearOnly_ = false;
  // Whether the window system's window has taken the window's size yet: the first frame
  // waits for it, so it is never drawn for a surface of an older size.
  bool surfaceHasSize() const;
  QTimer* warmTimer_ = nullptr;
  QElapsedTimer sinceWarm_;
};

}  // namespace qo::ui
