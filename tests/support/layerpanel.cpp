/*
 * Shows a panel through the wlr layer-shell protocol as its own Wayland client: the constructor
 * binds the needed globals, asks for a layer surface anchored to one edge, waits for the
 * compositor's configure to learn the size, then attaches a buffer of one colour and commits. A
 * failed step returns early with ok_ still false, and the destructor releases whatever was made.
 */
#include "support/layerpanel.h"

#include <wayland-client.h>

#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/linux/wlr-layer-shell-unstable-v1-client-protocol.h"

namespace qo::test {

// Holds every protocol object the panel creates; a null member was never made.
struct LayerPanel::State {
  wl_registry* registry = nullptr;
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  zwlr_layer_shell_v1* shell = nullptr;
  wl_surface* surface = nullptr;
  zwlr_layer_surface_v1* layer = nullptr;
  wl_buffer* buffer = nullptr;
  bool configured = false;
  int width = 0, height = 0;
};

namespace {

// Binds only the three globals the panel needs, at fixed versions, and ignores all others.
void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  auto* st = static_cast<LayerPanel::State*>(data);
  if (std::strcmp(interface, wl_compositor_interface.name) == 0)
    st->compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
  else if (std::strcmp(interface, wl_shm_interface.name) == 0)
    st->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  else if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0)
    st->shell = static_cast<zwlr_layer_shell_v1*>(wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, 1));
}
void globalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registryListener = {global, globalRemove};

// The configure is acknowledged before any buffer is attached, and its width and height, which may
// differ from the size asked for, are what the buffer is sized to.
void configure(void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t width, uint32_t height) {
  auto* st = static_cast<LayerPanel::State*>(data);
  zwlr_layer_surface_v1_ack_configure(layer, serial);
  st->width = static_cast<int>(width);
  st->height = static_cast<int>(height);
  st->configured = true;
}
void closed(void*, zwlr_layer_surface_v1*) {}
const zwlr_layer_surface_v1_listener layerListener = {configure, closed};

// A buffer of one colour in shared memory.
wl_buffer* fill(wl_shm* shm, int width, int height, QColor color) {
  // Four bytes a pixel: a 300x40 bar takes a 1200 byte stride and 48000 bytes.
  const int stride = width * 4;
  const auto bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
  const int fd = memfd_create("qo-test-panel", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
    close(fd);
    return nullptr;
  }
  void* data = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (data == MAP_FAILED) {
    close(fd);
    return nullptr;
  }
  // The colour as packed ARGB written to every pixel; the XRGB format ignores the alpha byte.
  const uint32_t argb = color.rgba();
  auto* px = static_cast<uint32_t*>(data);
  for (std::size_t i = 0; i < bytes / 4; ++i) px[i] = argb;
  munmap(data, bytes);
  wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<int32_t>(bytes));
  wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
  // The pool may go once the buffer is made and the descriptor once it is sent; the buffer keeps
  // using the shared memory.
  wl_shm_pool_destroy(pool);
  close(fd);
  return buffer;
}

}  // namespace

LayerPanel::LayerPanel(const QString& socket, Layer layer, Edge edge, QSize size, QColor color)
    : state_(std::make_unique<State>()) {
  display_ = wl_display_connect(socket.toLocal8Bit().constData());
  if (!display_) return;
  State& st = *state_;
  st.registry = wl_display_get_registry(display_);
  wl_registry_add_listener(st.registry, &registryListener, &st);
  // The roundtrip delivers the registry's globals; without all three the panel cannot be made.
  if (wl_display_roundtrip(display_) < 0 || !st.compositor || !st.shm || !st.shell) return;

  st.surface = wl_compositor_create_surface(st.compositor);
  st.layer = zwlr_layer_shell_v1_get_layer_surface(st.shell, st.surface, nullptr, static_cast<uint32_t>(layer),
                                                   "qo-test-panel");
  zwlr_layer_surface_v1_add_listener(st.layer, &layerListener, &st);
  // Anchored to one edge only, with no left or right anchor, so the bar keeps its set width along
  // that edge.
  zwlr_layer_surface_v1_set_anchor(st.layer, edge == Edge::top ? ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP
                                                                : ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM);
  zwlr_layer_surface_v1_set_size(st.layer, static_cast<uint32_t>(size.width()), static_cast<uint32_t>(size.height()));
  zwlr_layer_surface_v1_set_exclusive_zone(st.layer, size.height());
  wl_surface_commit(st.surface);
  // The first commit carries no buffer, which asks the compositor for a configure; this roundtrip
  // waits for it.
  if (wl_display_roundtrip(display_) < 0 || !st.configured || st.width <= 0 || st.height <= 0) return;
  st.buffer = fill(st.shm, st.width, st.height, color);
  if (!st.buffer) return;
  wl_surface_attach(st.surface, st.buffer, 0, 0);
  wl_surface_damage_buffer(st.surface, 0, 0, st.width, st.height);
  wl_surface_commit(st.surface);
  // A last roundtrip makes sure the compositor has taken the attached buffer before ok() reports
  // success.
  ok_ = wl_display_roundtrip(display_) >= 0;
}

LayerPanel::~LayerPanel() {
  State& st = *state_;
  // Objects go before the globals that made them, and the display connection last.
  if (st.layer) zwlr_layer_surface_v1_destroy(st.layer);
  if (st.surface) wl_surface_destroy(st.surface);
  if (st.buffer) wl_buffer_destroy(st.buffer);
  if (st.shell) zwlr_layer_shell_v1_destroy(st.shell);
  if (st.shm) wl_shm_destroy(st.shm);
  if (st.compositor) wl_compositor_destroy(st.compositor);
  if (st.registry) wl_registry_destroy(st.registry);
  if (display_) wl_display_disconnect(display_);
}

}  // namespace qo::test
