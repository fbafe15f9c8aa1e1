#pragma once

#include <QImage>
#include <QSize>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct wl_display;
struct wl_surface;

namespace qo::wayland {

// The wallpaper on a Wayland compositor that offers wlr-layer-shell: one surface on the
// bottom layer of each output (above the desktop's own picture on the background layer,
// below windows and panels), anchored to every edge with exclusive zone 0 (sized to the
// room panels leave, taking none from them), no keyboard focus and an empty input region
// (every click goes to what lies below). Spoken on a connection and a thread of its own,
// beside the toolkit's.
//
// A renderer either takes each output's native surface (display, surface and size for
// an EGL window surface) or hands finished images to present(), which go out in shared
// memory. The frame callbacks pace the images; when they stop (the compositor shows the
// surface nowhere: a full-screen window covers it), the wallpaper counts as covered.
class LayerShell {
 public:
  struct Output {
    wl_surface* surface = nullptr;
    QSize size;  // as the compositor configured it (the room panels leave); empty until then
  };

  // The callbacks run on the client's thread.
  struct Callbacks {
    std::function<void()> frameWanted;          // an output can take the next image
    std::function<void(bool covered)> covered;  // the first answer and each change
  };

  // Connects to the compositor of WAYLAND_DISPLAY; check ok().
  explicit LayerShell(Callbacks callbacks, int coveredAfterMs = 1000);
  ~LayerShell();
  LayerShell(const LayerShell&) = delete;
  LayerShell& operator=(const LayerShell&) = delete;

  // Connected, and the compositor offers layer-shell with at least one output.
  bool ok() const { return ok_; }
  // Whether a compositor is reachable and offers layer-shell (a short check at start-up).
  static bool offered();

  wl_display* display() const { return display_; }
  std::vector<Output> outputs() const;

  // Maps the surfaces (show) or unmaps them (hide).
  void setShown(bool shown);
  // The newest image for every output, scaled to each, bottom row first when bottomUp;
  // the previous one is dropped when it has not gone out yet.
  void present(const QImage& image, bool bottomUp = false);
  // Images that went out so far.
  long presented() const { return presented_.load(); }

  struct State;

 private:
  void run();
  void wake();

  Callbacks callbacks_;
  int coveredAfterMs_;
  wl_display* display_ = nullptr;
  std::unique_ptr<State> state_;
  bool ok_ = false;
  int wake_ = -1;
  std::atomic<long> presented_{0};
  std::thread thread_;
};

}  // namespace qo::wayland
