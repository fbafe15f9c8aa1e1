/*
 * Keeps a window on every workspace below others, makes its window-manager frame ignore input, and
 * reports whether other windows cover it completely. setDesktopHints writes the EWMH state and
 * workspace properties once. DesktopWatch opens its own XCB connection and runs run() on a thread:
 * events from the root, from watched clients and from the window set a dirty flag, and recompute
 * reads the stacking list, measures every window above ours and calls onCovered, on that thread,
 * only when the answer changes. The destructor wakes the thread through an eventfd and joins it
 * before closing the fd and the connection.
 */
#include "platform/linux/x11desktop.h"

#include <QRegion>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace qo::x11 {

// Subtracts each viewable, unhidden window on the current or every workspace from the target and
// stops once nothing is left; e.g. a 100x100 target under 100x50 windows at y=0 and y=50 is
// covered, and an empty target never is.
bool coveredWhole(const QRect& target, const QVector<StackedWindow>& above, std::uint32_t currentDesktop) {
  if (target.isEmpty()) return false;
  QRegion open(target);
  for (const StackedWindow& w : above) {
    if (!w.viewable || w.hidden) continue;
    if (w.desktop != kAllDesktops && w.desktop != currentDesktop) continue;
    open -= w.frame;
    if (open.isEmpty()) return true;
  }
  return false;
}

namespace {

// XCB allocates replies with malloc, so they are released with free.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// One blocking round trip; a failed request yields XCB_ATOM_NONE.
xcb_atom_t intern(xcb_connection_t* c, const char* name) {
  Reply<xcb_intern_atom_reply_t> r(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
  return r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

void clearInput(xcb_connection_t* c, xcb_window_t w) {
  // Setting zero rectangles leaves the input shape empty, so pointer input passes through the
  // window.
  xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, w, 0, 0, 0, nullptr);
}

}  // namespace

void setDesktopHints(xcb_connection_t* c, std::uint32_t window) {
  // A null connection or window 0 leaves everything unchanged.
  if (!c || !window) return;
  // The toolkit merges these with the states it sets itself when it maps the window.
  const std::array<xcb_atom_t, 4> states{intern(c, "_NET_WM_STATE_STICKY"), intern(c, "_NET_WM_STATE_SKIP_TASKBAR"),
                                         intern(c, "_NET_WM_STATE_SKIP_PAGER"), intern(c, "_NET_WM_STATE_BELOW")};
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, intern(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                      static_cast<uint32_t>(states.size()), states.data());
  const uint32_t all = kAllDesktops;
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, intern(c, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1, &all);
  // No reply follows these requests, so the flush is what sends them now.
  xcb_flush(c);
}

DesktopWatch::DesktopWatch(std::uint32_t window, std::function<void(bool)> onCovered)
    : window_(window), onCovered_(std::move(onCovered)) {
  // A connection of its own: its round trips happen on the watch's thread.
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  // Without a connection, or without the SHAPE extension, no thread starts, and onCovered is never
  // called.
  if (!c || xcb_connection_has_error(c) || !xcb_get_extension_data(c, &xcb_shape_id)->present) {
    if (c) xcb_disconnect(c);
    return;
  }
  // The eventfd exists only to wake poll; it is nonblocking so the destructor's write cannot
  // stall.
  wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_ < 0) {
    xcb_disconnect(c);
    return;
  }
  connection_ = c;
  // The thread starts last, once the connection and the fd are in place.
  thread_ = std::thread([this] { run(); });
}

DesktopWatch::~DesktopWatch() {
  if (thread_.joinable()) {
    const uint64_t one = 1;
    // A single write makes the fd readable and ends run's loop; the join comes before the close so
    // the thread never polls a closed fd.
    [[maybe_unused]] const auto n = ::write(wake_, &one, sizeof one);
    thread_.join();
  }
  if (wake_ >= 0) ::close(wake_);
  if (connection_) xcb_disconnect(connection_);
}

void DesktopWatch::run() {
  xcb_connection_t* c = connection_;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  // Shape events are numbered from the extension's first_event.
  const uint8_t shapeEvent = xcb_get_extension_data(c, &xcb_shape_id)->first_event + XCB_SHAPE_NOTIFY;
  const xcb_atom_t stackingAtom = intern(c, "_NET_CLIENT_LIST_STACKING");
  const xcb_atom_t currentDesktopAtom = intern(c, "_NET_CURRENT_DESKTOP");
  const xcb_atom_t stateAtom = intern(c, "_NET_WM_STATE");
  const xcb_atom_t hiddenAtom = intern(c, "_NET_WM_STATE_HIDDEN");
  const xcb_atom_t desktopAtom = intern(c, "_NET_WM_DESKTOP");
  const xcb_atom_t extentsAtom = intern(c, "_NET_FRAME_EXTENTS");

  // Root property changes carry the stacking list and the current workspace; substructure events
  // report top-level windows mapping, moving and going away.
  const uint32_t rootMask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &rootMask);
  const uint32_t ownMask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  // Structure events on our own window report its reparenting, moves and mapping.
  xcb_change_window_attributes(c, window_, XCB_CW_EVENT_MASK, &ownMask);

  xcb_window_t frame = XCB_WINDOW_NONE;
  const auto adoptFrame = [&](xcb_window_t parent) {
    // The root is not a frame, and adopting the same parent twice would repeat the selection and
    // the clearing.
    if (parent == root || parent == frame) return;
    frame = parent;
    // Asked for first, so a reset that comes after our clearing is seen.
    xcb_shape_select_input(c, frame, 1);
    clearInput(c, frame);
  };
  // The window may have been reparented before the events were asked for.
  if (Reply<xcb_query_tree_reply_t> tree{xcb_query_tree_reply(c, xcb_query_tree(c, window_), nullptr)})
    adoptFrame(tree->parent);

  std::set<xcb_window_t> watched;  // clients whose state and workspace we follow
  bool dirty = true;
  // -1 matches neither answer, so the first recompute always reports.
  int covered = -1;

  const auto readCardinal = [&](xcb_get_property_cookie_t cookie, uint32_t fallback) {
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(c, cookie, nullptr));
    // Gives the fallback unless the reply holds at least one 32-bit value (4 bytes).
    if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) < 4) return fallback;
    return *static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
  };

  const auto recompute = [&] {
    dirty = false;
    // Both requests go out before either reply is awaited, costing one round trip; the list is
    // read up to 4096 window ids.
    const auto stackingCookie = xcb_get_property(c, 0, root, stackingAtom, XCB_ATOM_WINDOW, 0, 4096);
    const auto currentCookie = xcb_get_property(c, 0, root, currentDesktopAtom, XCB_ATOM_CARDINAL, 0, 1);
    Reply<xcb_get_property_reply_t> stacking(xcb_get_property_reply(c, stackingCookie, nullptr));
    const uint32_t current = readCardinal(currentCookie, 0);
    std::vector<xcb_window_t> clients;
    if (stacking && stacking->format == 32) {
      const auto* ids = static_cast<const xcb_window_t*>(xcb_get_property_value(stacking.get()));
      clients.assign(ids, ids + xcb_get_property_value_length(stacking.get()) / 4);
    }
    // Bottom to top: the windows after ours lie above it.
    auto own = std::find(clients.begin(), clients.end(), window_);
    std::vector<xcb_window_t> measured;
    // If our window is missing from the list, measured stays empty, target stays empty, and the
    // answer is "not covered".
    if (own != clients.end()) measured.assign(own, clients.end());

    struct Pending {
      xcb_get_window_attributes_cookie_t attributes;
      xcb_get_geometry_cookie_t geometry;
      xcb_translate_coordinates_cookie_t origin;
      xcb_get_property_cookie_t state, desktop, extents;
    };
    std::vector<Pending> pending;
    pending.reserve(measured.size());
    // Every window's six requests are sent before any reply is read, so the batch costs about one
    // round trip; newly seen clients get PropertyChange events so their state, workspace and
    // extents changes mark the result dirty.
    for (xcb_window_t w : measured) {
      if (w != window_ && watched.insert(w).second) {
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c, w, XCB_CW_EVENT_MASK, &mask);
      }
      pending.push_back({xcb_get_window_attributes(c, w), xcb_get_geometry(c, w),
                         xcb_translate_coordinates(c, w, root, 0, 0),
                         xcb_get_property(c, 0, w, stateAtom, XCB_ATOM_ATOM, 0, 64),
                         xcb_get_property(c, 0, w, desktopAtom, XCB_ATOM_CARDINAL, 0, 1),
                         xcb_get_property(c, 0, w, extentsAtom, XCB_ATOM_CARDINAL, 0, 4)});
    }
    QRect target;
    QVector<StackedWindow> above;
    for (std::size_t i = 0; i < pending.size(); ++i) {
      Reply<xcb_get_window_attributes_reply_t> attributes(
          xcb_get_window_attributes_reply(c, pending[i].attributes, nullptr));
      Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, pending[i].geometry, nullptr));
      Reply<xcb_translate_coordinates_reply_t> origin(
          xcb_translate_coordinates_reply(c, pending[i].origin, nullptr));
      Reply<xcb_get_property_reply_t> state(xcb_get_property_reply(c, pending[i].state, nullptr));
      const uint32_t desktop = readCardinal(pending[i].desktop, kAllDesktops);
      Reply<xcb_get_property_reply_t> extents(xcb_get_property_reply(c, pending[i].extents, nullptr));
      // All six replies were already taken and freed above, so skipping a window leaves none
      // unread.
      if (!attributes || !geometry || !origin) continue;  // gone meanwhile
      StackedWindow s;
      s.frame = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
      if (extents && extents->format == 32 && xcb_get_property_value_length(extents.get()) >= 16) {
        const auto* e = static_cast<const uint32_t*>(xcb_get_property_value(extents.get()));
        // The extents are left, right, top and bottom; e.g. 2, 2, 30, 2 turn a 100x100 window at
        // 0,0 into 104x132 at -2,-30.
        s.frame.adjust(-static_cast<int>(e[0]), -static_cast<int>(e[2]), static_cast<int>(e[1]),
                       static_cast<int>(e[3]));
      }
      s.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
      s.desktop = desktop;
      if (state && state->format == 32) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(state.get()));
        const int n = xcb_get_property_value_length(state.get()) / 4;
        s.hidden = std::find(atoms, atoms + n, hiddenAtom) != atoms + n;
      }
      // Index 0 is our own window; when it is unmapped, target stays empty and it counts as not
      // covered.
      if (i == 0) {
        if (s.viewable) target = s.frame;
      } else {
        above.push_back(s);
      }
    }
    // Stop following clients that left the list.
    for (auto it = watched.begin(); it != watched.end();)
      it = std::find(measured.begin(), measured.end(), *it) == measured.end() ? watched.erase(it) : std::next(it);
    // Sends the event-mask changes queued for newly watched clients.
    xcb_flush(c);
    const int now = coveredWhole(target, above, current) ? 1 : 0;
    if (now != covered) {
      covered = now;
      if (onCovered_) onCovered_(now == 1);
    }
  };

  const auto handle = [&](xcb_generic_event_t* e) {
    // The high bit only marks events sent by other clients.
    const uint8_t type = e->response_type & 0x7f;
    switch (type) {
      case XCB_PROPERTY_NOTIFY: {
        const auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
        if (p->atom == stackingAtom || p->atom == currentDesktopAtom || p->atom == stateAtom ||
            p->atom == desktopAtom || p->atom == extentsAtom)
          dirty = true;
        break;
      }
      case XCB_REPARENT_NOTIFY: {
        const auto* r = reinterpret_cast<xcb_reparent_notify_event_t*>(e);
        if (r->window == window_) {
          // Back on the root means no frame; adoptFrame then ignores the root.
          if (r->parent == root) frame = XCB_WINDOW_NONE;
          adoptFrame(r->parent);
        }
        dirty = true;
        break;
      }
      case XCB_CONFIGURE_NOTIFY:
      case XCB_MAP_NOTIFY:
      case XCB_UNMAP_NOTIFY:
      case XCB_DESTROY_NOTIFY:
        dirty = true;
        break;
      default:
        if (type == shapeEvent) {
          const auto* s = reinterpret_cast<xcb_shape_notify_event_t*>(e);
          // Our own clearing comes back as an empty shaped input region and is skipped; only a
          // reset that gives the frame input again is cleared, so the two cannot loop.
          const bool empty = s->shaped && s->extents_width == 0 && s->extents_height == 0;
          if (s->shape_kind == XCB_SHAPE_SK_INPUT && s->affected_window == frame && !empty) clearInput(c, frame);
        }
        break;
    }
  };

  xcb_flush(c);
  const int fd = xcb_get_file_descriptor(c);
  while (!xcb_connection_has_error(c)) {
    while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
      handle(e);
      std::free(e);
    }
    if (dirty) {
      recompute();
      continue;  // the replies may have brought events along
    }
    xcb_flush(c);
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_, POLLIN, 0}};
    // A failed poll, such as one cut short by a signal, just loops again.
    if (::poll(fds, 2, -1) < 0) continue;
    // A readable wake fd ends the thread.
    if (fds[1].revents) break;
  }
}

}  // namespace qo::x11
