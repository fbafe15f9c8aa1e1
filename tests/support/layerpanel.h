#pragma once

#include <QColor>
#include <QSize>
#include <QString>

#include <cstdint>
#include <memory>

struct wl_display;
struct wl_registry;
struct wl_compositor;
struct wl_shm;
struct wl_surface;
struct wl_buffer;
struct zwlr_layer_shell_v1;
struct zwlr_layer_surface_v1;

namespace qo::test {

// A desktop's panel as another client of the compositor: a bar of one colour, centred on
// the top or bottom edge of the output, on a layer of its choice, reserving its height
// along the whole edge (an exclusive zone) as a dock does. It takes no keys.
class LayerPanel {
 public:
  enum class Layer : std::uint32_t { background = 0, bottom = 1, top = 2 };
  enum class Edge { top, bottom };

  // Connects to the compositor at `socket` (a WAYLAND_DISPLAY value) and shows the bar;
  // check ok().
  LayerPanel(const QString& socket, Layer layer, Edge edge, QSize size, QColor color);
  ~LayerPanel();
  LayerPanel(const LayerPanel&) = delete;
  LayerPanel& operator=(const LayerPanel&) = delete;

  bool ok() const { return ok_; }

  struct State;

 private:
  bool ok_ = false;
  wl_display* display_ = nullptr;
  std::unique_ptr<State> state_;
};

}  // namespace qo::test
