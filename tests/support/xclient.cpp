/*
 * An X11 client for tests over libxcb: it makes, maps and destroys windows, reads properties,
 * geometry and the window tree, fakes clicks through XTEST, counts frames through DAMAGE and
 * records another client's ConfigureWindow requests through RECORD. Events are read only when pump
 * runs; it files button presses, configure notifies of the followed window and damage notifies
 * into presses_, geometries_ and frames_, and waitUntil, geometries and frames call it. The
 * Recorder keeps a second connection that a thread blocks on, and its requests are copied out
 * under a mutex. Destroying the client ends the recorder before the main connection.
 */
#include "support/xclient.h"

#include <QElapsedTimer>

#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/record.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <thread>

namespace qo::test {

namespace {
// Owns a reply that libxcb allocated and frees it with free; a null reply, from a failed request,
// tests false.
template <typename T>
struct Reply {
  T* p;
  explicit Reply(T* r) : p(r) {}
  ~Reply() { std::free(p); }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};
}  // namespace

// The kinds of data a RECORD context sends (the protocol's numbers; libxcb names none).
enum RecordCategory : std::uint8_t { fromClient = 1, startOfData = 4, endOfData = 5 };

// A RECORD context on a connection of its own: the server streams the recorded requests
// as replies to one request, read on a thread until the context is disabled.
class XClient::Recorder {
 public:
  static std::unique_ptr<Recorder> start(xcb_connection_t* control, const QByteArray& display, Window owner) {
    // Without a reply to the RECORD version query, no recorder is made.
    Reply version(xcb_record_query_version_reply(control, xcb_record_query_version(control, 1, 13), nullptr));
    if (!version) return nullptr;
    xcb_connection_t* data = xcb_connect(display.constData(), nullptr);
    if (!data || xcb_connection_has_error(data)) {
      if (data) xcb_disconnect(data);
      return nullptr;
    }
    // The constructor is private, so std::make_unique cannot reach it.
    auto r = std::unique_ptr<Recorder>(new Recorder(control, data));
    // The context id comes from the control connection, which also creates, disables and frees it.
    r->context_ = xcb_generate_id(control);
    xcb_record_range_t range{};
    // The range holds one core request, ConfigureWindow, and nothing else.
    range.core_requests.first = XCB_CONFIGURE_WINDOW;
    range.core_requests.last = XCB_CONFIGURE_WINDOW;
    // A resource of a client names that client.
    const xcb_record_client_spec_t client = owner;
    xcb_generic_error_t* error = xcb_request_check(
        control, xcb_record_create_context_checked(control, r->context_, 0, 1, 1, &client, &range));
    if (error) {
      std::free(error);
      // Zeroed so the destructor does not free a context that was never made; it still disconnects
      // data_.
      r->context_ = 0;
      return nullptr;
    }
    // The context records from the moment the server takes this request.
    const xcb_record_enable_context_cookie_t cookie = xcb_record_enable_context(data, r->context_);
    xcb_flush(data);
    // Blocks until the server's first reply, which must open the data.
    Reply first(xcb_record_enable_context_reply(data, cookie, nullptr));
    if (!first || first->category != startOfData) return nullptr;
    // The thread holds a raw pointer; the destructor joins it before any member goes.
    r->thread_ = std::thread([raw = r.get(), cookie] { raw->read(cookie); });
    return r;
  }

  // Disabling the context on the control connection ends the stream with endOfData, which ends
  // read(); without it the join would wait on a thread blocked for the next reply.
  ~Recorder() {
    if (thread_.joinable()) {
      xcb_record_disable_context(control_, context_);
      xcb_flush(control_);
      thread_.join();
    }
    // The context is freed only after the thread has stopped reading it.
    if (context_) {
      xcb_record_free_context(control_, context_);
      xcb_flush(control_);
    }
    xcb_disconnect(data_);
  }

  // A copy taken under the lock, since read()'s thread appends at any time.
  QVector<ConfigureRequest> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  Recorder(xcb_connection_t* control, xcb_connection_t* data) : control_(control), data_(data) {}

  void read(xcb_record_enable_context_cookie_t cookie) {
    // The loop ends on a null reply, when the connection fails, or on endOfData.
    while (Reply r{xcb_record_enable_context_reply(data_, cookie, nullptr)}) {
      if (r->category == endOfData) return;
      if (r->category != fromClient) continue;
      const auto* bytes = xcb_record_enable_context_data(r.p);
      const int length = xcb_record_enable_context_data_length(r.p);
      // One or more requests, each as the client sent it (the same byte order as ours).
      for (int at = 0; at + 12 <= length;) {
        std::uint16_t words = 0;
        std::memcpy(&words, bytes + at + 2, 2);
        const int size = words * 4;
        // A length under 12 bytes or past the data ends this reply.
        if (size < 12 || at + size > length) break;
        if (bytes[at] == XCB_CONFIGURE_WINDOW) add(bytes + at, size);
        at += size;
      }
    }
  }

  void add(const std::uint8_t* request, int size) {
    ConfigureRequest c;
    // The window id is at byte 4 and the value mask at byte 8.
    std::memcpy(&c.window, request + 4, 4);
    std::memcpy(&c.mask, request + 8, 2);
    // The values follow in the order of their mask bits.
    int at = 12;
    // Each bit from X (1) up to STACK_MODE (64) that is set takes the next 4 bytes; with mask
    // X|WIDTH, x is at byte 12 and width at 16. Border, sibling and stack mode are consumed but
    // not kept.
    for (std::uint16_t bit = 1; bit <= XCB_CONFIG_WINDOW_STACK_MODE && at + 4 <= size; bit <<= 1) {
      if (!(c.mask & bit)) continue;
      std::uint32_t raw = 0;
      std::memcpy(&raw, request + at, 4);
      at += 4;
      // X and Y are signed 16-bit, so only the low half counts: a raw 65535 is -1.
      const int v = bit <= XCB_CONFIG_WINDOW_Y ? static_cast<std::int16_t>(raw) : static_cast<int>(raw);
      if (bit == XCB_CONFIG_WINDOW_X) c.x = v;
      if (bit == XCB_CONFIG_WINDOW_Y) c.y = v;
      if (bit == XCB_CONFIG_WINDOW_WIDTH) c.width = v;
      if (bit == XCB_CONFIG_WINDOW_HEIGHT) c.height = v;
    }
    std::lock_guard lock(mutex_);
    requests_ << c;
  }

  xcb_connection_t* control_;
  xcb_connection_t* data_;
  std::uint32_t context_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  QVector<ConfigureRequest> requests_;
};

XClient::XClient(const QString& display) : display_(display.toLocal8Bit()) {
  xcb_connection_t* c = xcb_connect(display_.constData(), nullptr);
  // On failure the constructor returns before c_ and root_ are set.
  if (!c || xcb_connection_has_error(c)) {
    if (c) xcb_disconnect(c);
    return;
  }
  c_ = c;
  // The root of the first screen, which every tree walk and image grab here uses.
  root_ = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

XClient::~XClient() {
  // The recorder goes first, since its destructor sends its disable and free requests on c_.
  recorder_.reset();
  if (c_) xcb_disconnect(c_);
}

QRect XClient::screen() const {
  const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
  return QRect(0, 0, s->width_in_pixels, s->height_in_pixels);
}

std::uint32_t XClient::atom(const char* name) {
  // only_if_exists is 0, so a missing atom is created; a failed request gives 0.
  Reply r(xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
  return r ? r->atom : 0;
}

QString XClient::atomName(std::uint32_t a) {
  Reply r(xcb_get_atom_name_reply(c_, xcb_get_atom_name(c_, a), nullptr));
  if (!r) return {};
  return QString::fromLatin1(xcb_get_atom_name_name(r.p), xcb_get_atom_name_name_length(r.p));
}

QVector<std::uint32_t> XClient::property32(Window w, const char* name) {
  // Reads up to 4096 32-bit values of any type; only format 32 is accepted, and the byte length
  // divided by 4 gives the count.
  Reply r(xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 4096),
                                 nullptr));
  QVector<std::uint32_t> out;
  if (!r || r->format != 32) return out;
  const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r.p));
  out = QVector<std::uint32_t>(v, v + xcb_get_property_value_length(r.p) / 4);
  return out;
}

QString XClient::name(Window w) {
  // WM_NAME of up to 256 × 4 bytes, only in format 8, read as UTF-8.
  Reply r(xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
                                 nullptr));
  if (!r || r->format != 8) return {};
  return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(r.p)), xcb_get_property_value_length(r.p));
}

bool XClient::viewable(Window w) {
  Reply r(xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr));
  return r && r->map_state == XCB_MAP_STATE_VIEWABLE;
}

XClient::Window XClient::topLevel(Window w) {
  // Climbs parents until one is a child of the root; a failed query or more than 16 levels gives
  // 0.
  for (int depth = 0; w && depth < 16; ++depth) {
    Reply r(xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr));
    if (!r) return 0;
    if (r->parent == root_ || r->parent == 0) return w;
    w = r->parent;
  }
  return 0;
}

QVector<XClient::Window> XClient::stacking() {
  // The root's children come back in stacking order, bottom first.
  Reply r(xcb_query_tree_reply(c_, xcb_query_tree(c_, root_), nullptr));
  QVector<Window> out;
  if (!r) return out;
  const xcb_window_t* ch = xcb_query_tree_children(r.p);
  out = QVector<Window>(ch, ch + xcb_query_tree_children_length(r.p));
  return out;
}

QVector<XClient::Window> XClient::children(Window w) {
  Reply r(xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr));
  if (!r) return {};
  const xcb_window_t* ch = xcb_query_tree_children(r.p);
  return QVector<Window>(ch, ch + xcb_query_tree_children_length(r.p));
}

QRect XClient::geometry(Window w) {
  Reply g(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr));
  // The size is the window's own, the position translated to root coordinates; both replies are
  // needed.
  Reply t(xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, w, root_, 0, 0), nullptr));
  if (!g || !t) return {};
  return QRect(t->dst_x, t->dst_y, g->width, g->height);
}

void XClient::followGeometry(Window w) {
  followed_ = w;
  geometries_.clear();
  const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  // This replaces the event mask this connection selected on w, such as the button presses
  // makeWindow selects.
  xcb_change_window_attributes(c_, w, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(c_);
}

QVector<QRect> XClient::geometries() {
  // Reads what has arrived without waiting.
  pump(0);
  return geometries_;
}

// Applies only the fields in the mask: on (0, 0, 100, 50) with x 10 and width 30, mask X|WIDTH
// gives (10, 0, 30, 50).
QRect XClient::ConfigureRequest::over(QRect r) const {
  if (mask & XCB_CONFIG_WINDOW_X) r.moveLeft(x);
  if (mask & XCB_CONFIG_WINDOW_Y) r.moveTop(y);
  if (mask & XCB_CONFIG_WINDOW_WIDTH) r.setWidth(width);
  if (mask & XCB_CONFIG_WINDOW_HEIGHT) r.setHeight(height);
  return r;
}

// Window 42 with width 300 and x 5 gives "42:w=300,x=5"; the first comma becomes the colon, and no
// mask bits give an empty string.
std::string XClient::ConfigureRequest::text() const {
  std::string s;
  if (mask & XCB_CONFIG_WINDOW_WIDTH) s += ",w=" + std::to_string(width);
  if (mask & XCB_CONFIG_WINDOW_HEIGHT) s += ",h=" + std::to_string(height);
  if (mask & XCB_CONFIG_WINDOW_X) s += ",x=" + std::to_string(x);
  if (mask & XCB_CONFIG_WINDOW_Y) s += ",y=" + std::to_string(y);
  if (s.empty()) return s;
  s[0] = ':';
  return std::to_string(window) + s;
}

bool XClient::followRequests(Window w) {
  // The old recorder is ended first, disabling and freeing its context before a new one starts.
  recorder_.reset();
  recorder_ = Recorder::start(c_, display_, w);
  return recorder_ != nullptr;
}

QVector<XClient::ConfigureRequest> XClient::requests() {
  return recorder_ ? recorder_->requests() : QVector<ConfigureRequest>{};
}

// The first of clients() whose WM_NAME equals `title`; 0 when none does.
XClient::Window XClient::findClient(const QString& title) {
  for (Window w : clients())
    if (name(w) == title) return w;
  return 0;
}

XClient::Window XClient::makeWindow(const QRect& rect, const char* type, QRgb colour, const QString& title,
                                    const QVector<const char*>& states) {
  const xcb_window_t w = xcb_generate_id(c_);
  // The values follow the order of their CW bits: background pixel, then event mask. The pixel is
  // the colour's low 24 bits, with alpha dropped.
  const uint32_t values[] = {colour & 0xFFFFFF, XCB_EVENT_MASK_BUTTON_PRESS};
  xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_, static_cast<int16_t>(rect.x()), static_cast<int16_t>(rect.y()),
                    static_cast<uint16_t>(rect.width()), static_cast<uint16_t>(rect.height()), 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                    values);
  const uint32_t t = atom(type);
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &t);
  QVector<uint32_t> st;
  for (const char* s : states) st << atom(s);
  // _NET_WM_STATE is set only when states are given.
  if (!st.isEmpty())
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(st.size()), st.constData());
  const QByteArray t8 = title.toUtf8();
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                      static_cast<uint32_t>(t8.size()), t8.constData());
  // Where it asks to be: a window manager may otherwise place it by its own rules.
  uint32_t hints[18] = {};
  hints[0] = 1 | 2 | 4 | 8;  // user and program position and size
  hints[1] = static_cast<uint32_t>(rect.x());
  hints[2] = static_cast<uint32_t>(rect.y());
  hints[3] = static_cast<uint32_t>(rect.width());
  hints[4] = static_cast<uint32_t>(rect.height());
  // WM_SIZE_HINTS has 18 32-bit fields; only the flags and the old position and size fields are
  // filled.
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
  xcb_map_window(c_, w);
  xcb_flush(c_);
  // mine_ lists the windows made here; destroy removes them.
  mine_ << w;
  return w;
}

void XClient::destroy(Window w) {
  xcb_destroy_window(c_, w);
  xcb_flush(c_);
  mine_.removeAll(w);
}

// Unmap and map go out in one flush, so a window manager sees the window leave and come back.
void XClient::remap(Window w) {
  xcb_unmap_window(c_, w);
  xcb_map_window(c_, w);
  xcb_flush(c_);
}

// A window-manager message about w, sent to the root with substructure redirect and notify so the
// window manager receives it; at most five values are sent, the rest zero.
void XClient::sendToRoot(Window w, const char* message, const QVector<std::uint32_t>& data) {
  xcb_client_message_event_t e{};
  e.response_type = XCB_CLIENT_MESSAGE;
  e.format = 32;
  e.window = w;
  e.type = atom(message);
  for (int i = 0; i < std::min<int>(5, data.size()); ++i) e.data.data32[i] = data[i];
  xcb_send_event(c_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&e));
  xcb_flush(c_);
}

void XClient::click(const QPoint& at) {
  // Kept so waitForPress can tell the press of this click from others.
  lastClick_ = at;
  // The pointer moves to root coordinates first; press and release of button 1 then land where it
  // is.
  xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, static_cast<int16_t>(at.x()),
                      static_cast<int16_t>(at.y()), 0);
  xcb_test_fake_input(c_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
  xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
  xcb_flush(c_);
}

XClient::Window XClient::waitForPress(int timeoutMs) {
  // Cleared first, so presses from earlier clicks do not count; the press matched is the one at
  // lastClick_. 0 on a timeout.
  presses_.clear();
  Window got = 0;
  waitUntil(
      [&] {
        const auto here =
            std::find_if(presses_.begin(), presses_.end(), [&](const Press& p) { return p.at == lastClick_; });
        if (here != presses_.end()) got = here->window;
        return got != 0;
      },
      timeoutMs);
  return got;
}

void XClient::countFrames(Window w) {
  // The version queries come before any other request of the two extensions.
  Reply dv(xcb_damage_query_version_reply(c_, xcb_damage_query_version(c_, 1, 1), nullptr));
  Reply cv(xcb_composite_query_version_reply(c_, xcb_composite_query_version(c_, 0, 4), nullptr));
  // The DAMAGE notify arrives as the extension's first event plus XCB_DAMAGE_NOTIFY.
  damageEvent_ = xcb_get_extension_data(c_, &xcb_damage_id)->first_event + XCB_DAMAGE_NOTIFY;
  // Off screen, drawing into a covered window still lands (and is reported).
  xcb_composite_redirect_subwindows(c_, w, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
  // The list grows while it is walked, by index, so every descendant of w is reached breadth
  // first.
  QVector<Window> all{w};
  for (int i = 0; i < all.size(); ++i) {
    Reply r(xcb_query_tree_reply(c_, xcb_query_tree(c_, all[i]), nullptr));
    if (!r) continue;
    const xcb_window_t* ch = xcb_query_tree_children(r.p);
    for (int k = 0; k < xcb_query_tree_children_length(r.p); ++k) all << ch[k];
  }
  // A damage object per window, reporting when its damage goes from empty to non-empty; pump
  // subtracts after each report so the next drawing reports again.
  for (Window x : all) xcb_damage_create(c_, xcb_generate_id(c_), x, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
  xcb_flush(c_);
}

int XClient::frames() {
  pump(0);
  return frames_;
}

QImage XClient::grab() {
  const QRect s = screen();
  Reply r(xcb_get_image_reply(c_,
                              xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, 0, 0, static_cast<uint16_t>(s.width()),
                                            static_cast<uint16_t>(s.height()), ~0u),
                              nullptr));
  // Four bytes per pixel are expected; shorter data gives a null image. The plane mask ~0u asks
  // for every plane.
  if (!r || xcb_get_image_data_length(r.p) < s.width() * s.height() * 4) return {};
  // The image wraps the reply's memory, which Reply frees on return, so it is copied.
  return QImage(xcb_get_image_data(r.p), s.width(), s.height(), QImage::Format_RGB32).copy();
}

QRgb XClient::pixel(Window w, const QPoint& at) {
  Reply r(xcb_get_image_reply(
      c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, w, static_cast<int16_t>(at.x()), static_cast<int16_t>(at.y()), 1, 1, ~0u),
      nullptr));
  // A failed request or short data gives 0.
  if (!r || xcb_get_image_data_length(r.p) < 4) return 0;
  return reinterpret_cast<const QRgb*>(xcb_get_image_data(r.p))[0];
}

bool XClient::waitUntil(const std::function<bool()>& cond, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  for (;;) {
    // Events already queued are read before the condition is first tested.
    pump(0);
    if (cond()) return true;
    const qint64 left = timeoutMs - t.elapsed();
    if (left <= 0) return false;
    // Wakes for the next event, or looks again soon for what no event announces.
    pump(static_cast<int>(std::min<qint64>(left, 50)));
  }
}

void XClient::pump(int timeoutMs) {
  if (timeoutMs > 0) {
    // Waits until the connection is readable or the time is up; either way the queue is then read.
    pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
    ::poll(&p, 1, timeoutMs);
  }
  while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
    // The top bit marks events sent by SendEvent; masking it lets them count too.
    const uint8_t type = e->response_type & 0x7f;
    if (type == XCB_BUTTON_PRESS) {
      const auto* b = reinterpret_cast<xcb_button_press_event_t*>(e);
      presses_ << Press{b->event, QPoint(b->root_x, b->root_y)};
    } else if (type == XCB_CONFIGURE_NOTIFY) {
      const auto* c = reinterpret_cast<xcb_configure_notify_event_t*>(e);
      // Only notifies about the followed window delivered to itself are kept.
      if (c->window == followed_ && c->event == followed_) geometries_ << QRect(c->x, c->y, c->width, c->height);
    } else if (damageEvent_ && type == damageEvent_) {
      ++frames_;
      xcb_damage_subtract(c_, reinterpret_cast<xcb_damage_notify_event_t*>(e)->damage, XCB_NONE, XCB_NONE);
    }
    std::free(e);
  }
  // Sends the damage subtract requests made above.
  xcb_flush(c_);
}

}  // namespace qo::test
