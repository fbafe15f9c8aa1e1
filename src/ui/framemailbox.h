#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "ui/renderframe.h"

namespace qo::ui {

// Hands recorded frames from the main thread to a render thread through one slot: a
// frame posted while another waits replaces it (the newest wins). Three frames circulate
// (one recorded, one waiting, one drawn), so neither side ever waits for the other's
// frame and none is allocated after the first.
class FrameMailbox {
 public:
  FrameMailbox();

  // Main thread: a frame to record into (always one free).
  std::unique_ptr<RecordedFrame> acquire();
  // Main thread: posts `frame`; a frame still waiting goes back to the free ones.
  void post(std::unique_ptr<RecordedFrame> frame);
  // Main thread: gives back a frame it acquired and did not post.
  void giveBack(std::unique_ptr<RecordedFrame> frame);

  // Render thread: the newest posted frame, waiting for one until close(); null once closed.
  std::unique_ptr<RecordedFrame> take();
  // Render thread: the newest posted frame, waiting at most `wait` (null when none came).
  std::unique_ptr<RecordedFrame> takeWithin(std::chrono::milliseconds wait);
  // Render thread: a frame drawn and no longer needed.
  void release(std::unique_ptr<RecordedFrame> frame);
  // Wakes the render thread with `wake` (it answers from take() with no frame when closed,
  // or when woken for another reason, which the caller checks).
  void close();
  // Open again after close(), for a new render thread.
  void reopen();
  void wake();
  bool closed() const;
  // Frames posted and replaced unseen, for tests and figures.
  long posted() const;
  long dropped() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<std::unique_ptr<RecordedFrame>> free_;
  std::unique_ptr<RecordedFrame> slot_;
  bool closed_ = false;
  bool woken_ = false;
  long posted_ = 0, dropped_ = 0;
};

}  // namespace qo::ui
