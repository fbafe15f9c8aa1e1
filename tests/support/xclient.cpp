#include "support/xclient.h"

#include <QElapsedTimer>

#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <poll.h>

namespace qo::test {

namespace {
template <typename T>
struct Reply {
  T* p;
  explicit Reply(T* r) : p(r) {}
  ~Reply() { std::free(p); }
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};
}  // namespace

XClient::XClient(const QString& display) {
  const QByteArray name = display.toLocal8Bit();
  xcb_connection_t* c = xcb_connect(name.constData(), nullptr);
  if (!c || xcb_connection_has_error(c)) {
    if (c) xcb_disconnect(c);
    return;
  }
  c_ = c;
  root_ = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

XClient::~XClient() {
  if (c_) xcb_disconnect(c_);
}

QRect XClient::screen() const {
  const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
  return QRect(0, 0, s->width_in_pixels, s->height_in_pixels);
}

std::uint32_t XClient::atom(const char* name) {
  Reply r(xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
  return r ? r->atom : 0;
}

QString XClient::atomName(std::uint32_t a) {
  Reply r(xcb_get_atom_name_reply(c_, xcb_get_atom_name(c_, a), nullptr));
  if (!r) return {};
  return QString::fromLatin1(xcb_get_atom_name_name(r.p), xcb_get_atom_name_name_length(r.p));
}

QVector<std::uint32_t> XClient::property32(Window w, const char* name) {
  Reply r(xcb_get_property_reply(c_, xcb_get_property(c_, 0, w, atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 4096),
                                 nullptr));
  QVector<std::uint32_t> out;
  if (!r || r->format != 32) return out;
  const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r.p));
  out = QVector<std::uint32_t>(v, v + xcb_get_property_value_length(r.p) / 4);
  return out;
}

QString XClient::name(Window w) {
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
  for (int depth = 0; w && depth < 16; ++depth) {
    Reply r(xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr));
    if (!r) return 0;
    if (r->parent == root_ || r->parent == 0) return w;
    w = r->parent;
  }
  return 0;
}

QVector<XClient::Window> XClient::stacking() {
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
  Reply t(xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, w, root_, 0, 0), nullptr));
  if (!g || !t) return {};
  return QRect(t->dst_x, t->dst_y, g->width, g->height);
}

void XClient::followGeometry(Window w) {
  followed_ = w;
  geometries_.clear();
  const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(c_, w, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(c_);
}

QVector<QRect> XClient::geometries() {
  pump(0);
  return geometries_;
}

XClient::Window XClient::findClient(const QString& title) {
  for (Window w : clients())
    if (name(w) == title) return w;
  return 0;
}

XClient::Window XClient::makeWindow(const QRect& rect, const char* type, QRgb colour, const QString& title,
                                    const QVector<const char*>& states) {
  const xcb_window_t w = xcb_generate_id(c_);
  const uint32_t values[] = {colour & 0xFFFFFF, XCB_EVENT_MASK_BUTTON_PRESS};
  xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, root_, static_cast<int16_t>(rect.x()), static_cast<int16_t>(rect.y()),
                    static_cast<uint16_t>(rect.width()), static_cast<uint16_t>(rect.height()), 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                    values);
  const uint32_t t = atom(type);
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &t);
  QVector<uint32_t> st;
  for (const char* s : states) st << atom(s);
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
  xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
  xcb_map_window(c_, w);
  xcb_flush(c_);
  mine_ << w;
  return w;
}

void XClient::destroy(Window w) {
  xcb_destroy_window(c_, w);
  xcb_flush(c_);
  mine_.removeAll(w);
}

void XClient::remap(Window w) {
  xcb_unmap_window(c_, w);
  xcb_map_window(c_, w);
  xcb_flush(c_);
}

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
  xcb_test_fake_input(c_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_, static_cast<int16_t>(at.x()),
                      static_cast<int16_t>(at.y()), 0);
  xcb_test_fake_input(c_, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
  xcb_test_fake_input(c_, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_WINDOW_NONE, 0, 0, 0);
  xcb_flush(c_);
}

XClient::Window XClient::waitForPress(int timeoutMs) {
  presses_.clear();
  waitUntil([this] { return !presses_.isEmpty(); }, timeoutMs);
  return presses_.isEmpty() ? 0 : presses_.front();
}

void XClient::countFrames(Window w) {
  Reply dv(xcb_damage_query_version_reply(c_, xcb_damage_query_version(c_, 1, 1), nullptr));
  Reply cv(xcb_composite_query_version_reply(c_, xcb_composite_query_version(c_, 0, 4), nullptr));
  damageEvent_ = xcb_get_extension_data(c_, &xcb_damage_id)->first_event + XCB_DAMAGE_NOTIFY;
  // Off screen, drawing into a covered window still lands (and is reported).
  xcb_composite_redirect_subwindows(c_, w, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
  QVector<Window> all{w};
  for (int i = 0; i < all.size(); ++i) {
    Reply r(xcb_query_tree_reply(c_, xcb_query_tree(c_, all[i]), nullptr));
    if (!r) continue;
    const xcb_window_t* ch = xcb_query_tree_children(r.p);
    for (int k = 0; k < xcb_query_tree_children_length(r.p); ++k) all << ch[k];
  }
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
  if (!r || xcb_get_image_data_length(r.p) < s.width() * s.height() * 4) return {};
  return QImage(xcb_get_image_data(r.p), s.width(), s.height(), QImage::Format_RGB32).copy();
}

QRgb XClient::pixel(Window w, const QPoint& at) {
  Reply r(xcb_get_image_reply(
      c_, xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, w, static_cast<int16_t>(at.x()), static_cast<int16_t>(at.y()), 1, 1, ~0u),
      nullptr));
  if (!r || xcb_get_image_data_length(r.p) < 4) return 0;
  return reinterpret_cast<const QRgb*>(xcb_get_image_data(r.p))[0];
}

bool XClient::waitUntil(const std::function<bool()>& cond, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  for (;;) {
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
    pollfd p{xcb_get_file_descriptor(c_), POLLIN, 0};
    ::poll(&p, 1, timeoutMs);
  }
  while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
    const uint8_t type = e->response_type & 0x7f;
    if (type == XCB_BUTTON_PRESS) {
      presses_ << reinterpret_cast<xcb_button_press_event_t*>(e)->event;
    } else if (type == XCB_CONFIGURE_NOTIFY) {
      const auto* c = reinterpret_cast<xcb_configure_notify_event_t*>(e);
      if (c->window == followed_ && c->event == followed_) geometries_ << QRect(c->x, c->y, c->width, c->height);
    } else if (damageEvent_ && type == damageEvent_) {
      ++frames_;
      xcb_damage_subtract(c_, reinterpret_cast<xcb_damage_notify_event_t*>(e)->damage, XCB_NONE, XCB_NONE);
    }
    std::free(e);
  }
  xcb_flush(c_);
}

}  // namespace qo::test
