/*
 * Passes recorded frames from the main thread to a render thread through a single slot guarded by
 * one mutex, recycling a pool of three frames. The main thread calls acquire(), records, then
 * post() or giveBack(); the render thread calls take() or takeWithin() and later release().
 * close(), wake() and reopen() control the waiting side.
 */
#include "ui/framemailbox.h"

namespace qo::ui {

FrameMailbox::FrameMailbox() {
  for (int i = 0; i < 3; ++i) free_.push_back(std::make_unique<RecordedFrame>());
}

std::unique_ptr<RecordedFrame> FrameMailbox::acquire() {
  std::lock_guard lock(mutex_);
  // Three frames cover one recording, one waiting and one drawing, so this allocation happens only
  // when a frame went missing.
  if (free_.empty()) return std::make_unique<RecordedFrame>();  // only if a frame was lost
  auto f = std::move(free_.back());
  free_.pop_back();
  return f;
}

void FrameMailbox::post(std::unique_ptr<RecordedFrame> frame) {
  std::unique_ptr<RecordedFrame> replaced;
  {
    std::lock_guard lock(mutex_);
    ++posted_;
    // The unseen frame goes back to the pool and counts as dropped, so the render thread only ever
    // sees the newest one.
    replaced = std::move(slot_);
    slot_ = std::move(frame);
    if (replaced) {
      ++dropped_;
      free_.push_back(std::move(replaced));
    }
  }
  // Notified after the lock is released, so the woken thread does not block again on the mutex.
  ready_.notify_one();
}

void FrameMailbox::giveBack(std::unique_ptr<RecordedFrame> frame) {
  if (!frame) return;
  std::lock_guard lock(mutex_);
  free_.push_back(std::move(frame));
}

std::unique_ptr<RecordedFrame> FrameMailbox::take() {
  std::unique_lock lock(mutex_);
  ready_.wait(lock, [&] { return slot_ || closed_ || woken_; });
  // Cleared here, so one wake() ends one wait; when woken with no frame, the caller gets null.
  woken_ = false;
  if (closed_) return nullptr;
  return std::move(slot_);
}

std::unique_ptr<RecordedFrame> FrameMailbox::takeWithin(std::chrono::milliseconds wait) {
  std::unique_lock lock(mutex_);
  // A timeout leaves the slot empty, so null comes back.
  ready_.wait_for(lock, wait, [&] { return slot_ || closed_ || woken_; });
  woken_ = false;
  if (closed_) return nullptr;
  return std::move(slot_);
}

void FrameMailbox::release(std::unique_ptr<RecordedFrame> frame) {
  if (!frame) return;
  std::lock_guard lock(mutex_);
  free_.push_back(std::move(frame));
}

void FrameMailbox::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
}

void FrameMailbox::reopen() {
  std::lock_guard lock(mutex_);
  closed_ = false;
  // A frame left over from the previous render thread goes back to the pool, so the new thread
  // starts from the next post.
  if (slot_) free_.push_back(std::move(slot_));
}

void FrameMailbox::wake() {
  {
    std::lock_guard lock(mutex_);
    woken_ = true;
  }
  ready_.notify_all();
}

bool FrameMailbox::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

long FrameMailbox::posted() const {
  std::lock_guard lock(mutex_);
  return posted_;
}

long FrameMailbox::dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

}  // namespace qo::ui
