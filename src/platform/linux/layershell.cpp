/*
 * Shows an image beneath every window on each Wayland output through the wlr layer-shell protocol,
 * driven from a client thread of its own. The constructor binds the compositor, shared memory, the
 * layer shell and one Surface per output in a single roundtrip, then starts run. setShown and
 * present only store a request under the mutex and write to an eventfd. run picks the request up,
 * maps or unmaps the surfaces and draws into two shared-memory buffers per surface. Frame
 * callbacks pace the drawing, and when they stay out for coveredAfterMs on every waiting surface,
 * the surfaces are reported as covered.
 */
#include "platform/linux/layershell.h"

#include "platform/displaysession.h"

#include <QPainter>

#include <wayland-client.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/linux/wlr-layer-shell-unstable-v1-client-protocol.h"

namespace qo::wayland {

using Clock = std::chrono::steady_clock;

namespace {

// One shared-memory wl_buffer and its mapping. It is busy from attach until the compositor
// releases it, and must not be written while busy.
struct Buffer {
  wl_buffer* buffer = nullptr;
  void* data = nullptr;
  std::size_t bytes = 0;
  int width = 0, height = 0;
  bool busy = false;

  // Resetting every field leaves width 0, so the next draw rebuilds the buffer through makeBuffer.
  void release() {
    if (buffer) wl_buffer_destroy(buffer);
    if (data) munmap(data, bytes);
    *this = Buffer{};
  }
};

// The listener data is the Buffer's own address, so the Buffer must stay put while its wl_buffer
// exists; each Surface is held by unique_ptr, which keeps its array in place.
const wl_buffer_listener bufferListener = {[](void* data, wl_buffer*) { static_cast<Buffer*>(data)->busy = false; }};

}  // namespace

// One per output. frame is the outstanding frame callback, and width and height come from the
// compositor's last configure.
struct Surface {
  LayerShell::State* state = nullptr;
  wl_output* output = nullptr;
  wl_surface* surface = nullptr;
  zwlr_layer_surface_v1* layer = nullptr;
  int width = 0, height = 0;
  bool configured = false;
  wl_callback* frame = nullptr;
  Clock::time_point frameAsked;
  Buffer buffers[2];

  ~Surface() {
    unmap();
    if (output) wl_output_destroy(output);
  }
  // Also runs when the compositor closes the layer surface; the output is kept, so a later map can
  // build the surface again.
  void unmap() {
    if (frame) wl_callback_destroy(frame);
    frame = nullptr;
    if (layer) zwlr_layer_surface_v1_destroy(layer);
    layer = nullptr;
    if (surface) wl_surface_destroy(surface);
    surface = nullptr;
    for (Buffer& b : buffers) b.release();
    configured = false;
  }
};

// The fields up to stop pass between threads under mutex; the ones after last belong to the client
// thread.
struct LayerShell::State {
  LayerShell::Callbacks callbacks;
  std::atomic<long>* presented = nullptr;
  wl_registry* registry = nullptr;
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  zwlr_layer_shell_v1* shell = nullptr;
  std::vector<std::unique_ptr<Surface>> surfaces;

  mutable std::mutex mutex;  // guards what the other threads hand over
  QImage pending;
  bool pendingBottomUp = false;
  bool fresh = false;
  bool wantShown = false;
  bool stop = false;

  QImage last;  // client thread only from here on
  bool lastBottomUp = false;
  bool shown = false;
  // -1 means nothing has been reported yet, so the first report always reaches the callback.
  int covered = -1;

  // Calls back only on a change: from -1, false calls back; a second false does not.
  void reportCovered(bool now) {
    if (covered == static_cast<int>(now)) return;
    covered = now;
    if (callbacks.covered) callbacks.covered(now);
  }
};

namespace {

void registryGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  auto* st = static_cast<LayerShell::State*>(data);
  // Version 4 is required because draw uses wl_surface_damage_buffer, which wl_surface first
  // offers in version 4.
  if (std::strcmp(interface, wl_compositor_interface.name) == 0 && version >= 4) {
    st->compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
  } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
    st->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  } else if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0) {
    st->shell = static_cast<zwlr_layer_shell_v1*>(wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, 1));
  } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
    // Each output gets its Surface as soon as it is announced; the surface itself is created only
    // when map runs.
    auto s = std::make_unique<Surface>();
    s->state = st;
    s->output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1));
    st->surfaces.push_back(std::move(s));
  }
}
void registryRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registryListener = {registryGlobal, registryRemove};

void draw(Surface& s);

// The configure must be acked before a buffer is committed. The lock is held because outputs()
// reads width and height from other threads.
void layerConfigure(void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t width, uint32_t height) {
  auto* s = static_cast<Surface*>(data);
  zwlr_layer_surface_v1_ack_configure(layer, serial);
  std::lock_guard lock(s->state->mutex);
  s->width = static_cast<int>(width);
  s->height = static_cast<int>(height);
  s->configured = true;
  draw(*s);
}
// The compositor closed the surface, so its resources are dropped here.
void layerClosed(void* data, zwlr_layer_surface_v1*) { static_cast<Surface*>(data)->unmap(); }
const zwlr_layer_surface_v1_listener layerListener = {layerConfigure, layerClosed};

// The size is width × 4 × height: 1920×1080 gives a stride of 7680 and 8,294,400 bytes. The pool
// and the fd can go once the buffer exists, because the buffer keeps the memory.
bool makeBuffer(wl_shm* shm, Buffer& b, int width, int height) {
  b.release();
  const int stride = width * 4;
  b.bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
  const int fd = memfd_create("quorvane-orbel-wallpaper", MFD_CLOEXEC);
  if (fd < 0) return false;
  if (ftruncate(fd, static_cast<off_t>(b.bytes)) != 0) {
    close(fd);
    return false;
  }
  b.data = mmap(nullptr, b.bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (b.data == MAP_FAILED) {
    b.data = nullptr;
    close(fd);
    return false;
  }
  wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<int32_t>(b.bytes));
  b.buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_ARGB8888);
  wl_shm_pool_destroy(pool);
  close(fd);
  wl_buffer_add_listener(b.buffer, &bufferListener, &b);
  b.width = width;
  b.height = height;
  return true;
}

void frameDone(void* data, wl_callback* callback, uint32_t);
const wl_callback_listener frameListener = {frameDone};

void draw(Surface& s) {
  LayerShell::State& st = *s.state;
  // Nothing is drawn before the first configure, while a frame is outstanding, or without an
  // image.
  if (!s.configured || s.frame || st.last.isNull() || s.width <= 0 || s.height <= 0) return;
  // If both buffers are still held by the compositor, this image is skipped; a later present or
  // configure tries again.
  Buffer* b = !s.buffers[0].busy ? &s.buffers[0] : !s.buffers[1].busy ? &s.buffers[1] : nullptr;
  if (!b) return;
  if ((b->width != s.width || b->height != s.height) && !makeBuffer(st.shm, *b, s.width, s.height)) return;
  // ARGB8888 in the machine's order is what the image's premultiplied format holds.
  QImage target(static_cast<uchar*>(b->data), s.width, s.height, s.width * 4, QImage::Format_ARGB32_Premultiplied);
  // Same size and format: rows are copied as they are. When bottomUp is set they are copied in
  // reverse, so with a height of 1080, target row 0 takes source row 1079.
  if (st.last.size() == target.size() && st.last.format() == target.format()) {
    const auto row = static_cast<std::size_t>(s.width) * 4;
    for (int y = 0; y < s.height; ++y)
      std::memcpy(target.scanLine(y), st.last.constScanLine(st.lastBottomUp ? s.height - 1 - y : y), row);
  } else {
    // Any other image is scaled by QPainter; Source mode replaces the old pixels and alpha instead
    // of blending over them.
    QPainter p(&target);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    if (st.lastBottomUp) {
      p.translate(0, s.height);
      p.scale(1, -1);
    }
    p.drawImage(target.rect(), st.last);
  }
  b->busy = true;
  wl_surface_attach(s.surface, b->buffer, 0, 0);
  wl_surface_damage_buffer(s.surface, 0, 0, s.width, s.height);
  // The frame callback is asked for before the commit, so it belongs to this commit.
  s.frame = wl_surface_frame(s.surface);
  wl_callback_add_listener(s.frame, &frameListener, &s);
  s.frameAsked = Clock::now();
  wl_surface_commit(s.surface);
  ++*st.presented;
}

// The compositor showed the last image: the surface is seen, and the next may go.
void frameDone(void* data, wl_callback* callback, uint32_t) {
  // The callback is over once it fires, so frame is cleared and the next draw may proceed.
  auto* s = static_cast<Surface*>(data);
  wl_callback_destroy(callback);
  s->frame = nullptr;
  s->state->reportCovered(false);
  if (s->state->callbacks.frameWanted) s->state->callbacks.frameWanted();
}

void map(LayerShell::State& st, Surface& s) {
  // Ends with a commit that carries no buffer; the compositor answers with a configure, and
  // layerConfigure does the first draw.
  s.surface = wl_compositor_create_surface(st.compositor);
  // Every click goes to what lies below.
  wl_region* none = wl_compositor_create_region(st.compositor);
  wl_surface_set_input_region(s.surface, none);
  wl_region_destroy(none);
  // The bottom layer: above the background layer, where the desktop's own picture lives
  // (a wallpaper program, a desktop shell's backdrop) whichever started first, and below
  // every window and every surface of the layers above.
  s.layer = zwlr_layer_shell_v1_get_layer_surface(st.shell, s.surface, s.output, ZWLR_LAYER_SHELL_V1_LAYER_BOTTOM,
                                                  "quorvane-orbel-wallpaper");
  zwlr_layer_surface_v1_add_listener(s.layer, &layerListener, &s);
  zwlr_layer_surface_v1_set_anchor(s.layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                                ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
  // A size of 0,0 with all four edges anchored lets the compositor choose the size that fills the
  // output.
  zwlr_layer_surface_v1_set_size(s.layer, 0, 0);
  // Zone 0: the compositor fits the surface into the room the panels leave, so a panel
  // that shares the bottom layer (whose order within a layer no compositor promises)
  // is never covered.
  zwlr_layer_surface_v1_set_exclusive_zone(s.layer, 0);
  // 0 asks for no keyboard focus at all.
  zwlr_layer_surface_v1_set_keyboard_interactivity(s.layer, 0);
  wl_surface_commit(s.surface);
}

}  // namespace


// ok_ is set only when the compositor, shared memory, the layer shell and at least one output all
// arrived. On any failure no thread is started.
LayerShell::LayerShell(Callbacks callbacks, int coveredAfterMs)
    : callbacks_(std::move(callbacks)), coveredAfterMs_(coveredAfterMs), state_(std::make_unique<State>()) {
  state_->callbacks = callbacks_;
  state_->presented = &presented_;
  display_ = wl_display_connect(nullptr);
  if (!display_) return;
  state_->registry = wl_display_get_registry(display_);
  wl_registry_add_listener(state_->registry, &registryListener, state_.get());
  if (wl_display_roundtrip(display_) < 0) return;
  ok_ = state_->compositor && state_->shm && state_->shell && !state_->surfaces.empty();
  if (!ok_) return;
  // The eventfd is a non-blocking counter: many wakes add up, and one read clears them all.
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) {
    ok_ = false;
    return;
  }
  // Started last, because run uses every member set above.
  thread_ = std::thread([this] { run(); });
}

// Sets stop, then wakes the poll and joins before any proxy is destroyed, since run is the only
// one dispatching events.
LayerShell::~LayerShell() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(state_->mutex);
      state_->stop = true;
    }
    wake();
    thread_.join();
  }
  // Surfaces go first, because their layer surfaces come from the shell destroyed next.
  state_->surfaces.clear();
  if (state_->shell) zwlr_layer_shell_v1_destroy(state_->shell);
  if (state_->shm) wl_shm_destroy(state_->shm);
  if (state_->compositor) wl_compositor_destroy(state_->compositor);
  if (state_->registry) wl_registry_destroy(state_->registry);
  if (display_) wl_display_disconnect(display_);
  if (wake_ >= 0) close(wake_);
}

// Builds a complete instance with empty callbacks (its thread too, when that succeeds) only to
// read ok, then tears it down.
bool LayerShell::offered() {
  LayerShell probe({}, 0);
  return probe.ok();
}

std::vector<LayerShell::Output> LayerShell::outputs() const {
  std::vector<Output> out;
  std::lock_guard lock(state_->mutex);
  // surface is null for a surface that is not mapped.
  for (const auto& s : state_->surfaces) out.push_back({s->surface, QSize(s->width, s->height)});
  return out;
}

void LayerShell::setShown(bool shown) {
  {
    std::lock_guard lock(state_->mutex);
    state_->wantShown = shown;
  }
  wake();
}

// Only the newest image is kept: a second present before run wakes replaces the first.
void LayerShell::present(const QImage& image, bool bottomUp) {
  {
    std::lock_guard lock(state_->mutex);
    state_->pending = image;
    state_->pendingBottomUp = bottomUp;
    state_->fresh = true;
  }
  wake();
}

void LayerShell::wake() {
  if (wake_ < 0) return;
  const uint64_t one = 1;
  // The write result is ignored; a counter that is already set still wakes the poll.
  [[maybe_unused]] const auto n = ::write(wake_, &one, sizeof one);
}

void LayerShell::run() {
  State& st = *state_;
  // Left on an error of the connection (the compositor went away), not on a stop.
  bool broken = true;
  for (;;) {
    bool stop = false, wantShown = false, fresh = false;
    {
      std::lock_guard lock(st.mutex);
      stop = st.stop;
      wantShown = st.wantShown;
      // Takes the image out of the handoff, so the caller's next present never touches what is
      // being drawn.
      if (st.fresh) {
        st.last = st.pending;
        st.lastBottomUp = st.pendingBottomUp;
        st.pending = QImage();
        st.fresh = false;
        fresh = true;
      }
    }
    if (stop) {
      broken = false;
      break;
    }
    if (wantShown != st.shown) {
      st.shown = wantShown;
      for (auto& s : st.surfaces) {
        // Held because outputs() reads the surface pointers from other threads.
        std::lock_guard lock(st.mutex);
        if (wantShown)
          map(st, *s);
        else
          s->unmap();
      }
      if (!wantShown) {
        // Dropping the image means that showing again draws nothing until the next present.
        st.last = QImage();
        st.reportCovered(false);
      }
    }
    if (fresh && st.shown)
      for (auto& s : st.surfaces) draw(*s);

    // Covered when a frame callback stays out: the compositor shows the surface nowhere.
    int timeout = -1;
    // overdue holds only when every surface has waited at least coveredAfterMs for its frame. With
    // 500 ms, frames asked 200 and 600 ms ago give no report and a timeout of 300. A surface
    // without a frame rules overdue out, and with no waiting surface the timeout stays -1, so the
    // poll waits without limit.
    bool waiting = false, overdue = true;
    const auto now = Clock::now();
    for (auto& s : st.surfaces) {
      if (!s->frame) {
        overdue = false;
        continue;
      }
      waiting = true;
      const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(now - s->frameAsked).count();
      if (age < coveredAfterMs_) {
        overdue = false;
        const int left = static_cast<int>(coveredAfterMs_ - age);
        timeout = timeout < 0 ? left : std::min(timeout, left);
      }
    }
    if (waiting && overdue) st.reportCovered(true);

    // prepare_read fails while events are still queued, so those are dispatched first. After it
    // succeeds, every path must either read or cancel.
    bool failed = false;
    while (!failed && wl_display_prepare_read(display_) != 0) failed = wl_display_dispatch_pending(display_) < 0;
    if (failed) break;
    wl_display_flush(display_);
    pollfd fds[2] = {{wl_display_get_fd(display_), POLLIN, 0}, {wake_, POLLIN, 0}};
    // A failed poll, such as one cut short by a signal, cancels the read and goes round again.
    if (::poll(fds, 2, timeout) < 0) {
      wl_display_cancel_read(display_);
      continue;
    }
    if (fds[0].revents & POLLIN) {
      if (wl_display_read_events(display_) < 0) break;
    } else {
      wl_display_cancel_read(display_);
    }
    // A hangup or error on the display fd means the compositor is gone.
    if (fds[0].revents & (POLLERR | POLLHUP)) break;
    // Drains the counter, so the next poll blocks again.
    if (fds[1].revents & POLLIN) {
      uint64_t n = 0;
      [[maybe_unused]] const auto r = ::read(wake_, &n, sizeof n);
    }
    // The listeners (configure, frame done, buffer release, new outputs) run here.
    if (wl_display_dispatch_pending(display_) < 0) break;
  }
  // Only a broken connection ends up here; a requested stop clears broken before leaving the loop.
  if (broken) displayConnectionBroke("the wallpaper surface's Wayland connection broke");
}

}  // namespace qo::wayland
