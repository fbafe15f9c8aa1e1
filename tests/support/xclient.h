#pragma once

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QVector>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct xcb_connection_t;

namespace qo::test {

// A test's own X client on a display: looks at windows as a pager or a screenshot tool
// does, makes windows of its own, and moves and clicks the pointer through XTEST.
class XClient {
 public:
  using Window = std::uint32_t;

  explicit XClient(const QString& display);
  ~XClient();
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  bool ok() const { return c_ != nullptr; }
  Window root() const { return root_; }
  QRect screen() const;

  std::uint32_t atom(const char* name);
  QString atomName(std::uint32_t atom);
  // A 32-bit property (ATOM, WINDOW, CARDINAL) as a list; empty when absent.
  QVector<std::uint32_t> property32(Window w, const char* name);
  QString name(Window w);
  bool viewable(Window w);
  // The window's ancestor that is a child of the root: the frame, where there is one.
  Window topLevel(Window w);
  // Children of the root, bottom to top, as the server stacks them.
  QVector<Window> stacking();
  QVector<Window> children(Window w);
  // Where the window is, in root coordinates, and its size; empty when it is gone.
  QRect geometry(Window w);
  // Records every move and size of a child of the root (a frame) from now on, in root
  // coordinates, as the server reports them.
  void followGeometry(Window w);
  QVector<QRect> geometries();
  // What one client asks for a window's place and size: a ConfigureWindow request as the
  // server receives it, before any window manager takes it up. A field the request leaves
  // out is empty (the mask bits of the protocol: x 1, y 2, width 4, height 8).
  struct ConfigureRequest {
    Window window = 0;
    std::uint16_t mask = 0;
    int x = 0, y = 0, width = 0, height = 0;
    // `r` with the place and size fields this request sets.
    QRect over(QRect r) const;
    // "window:w=…,h=…,x=…,y=…" with the fields it sets; empty when it only restacks.
    std::string text() const;
  };
  // Records, from now on, every ConfigureWindow request of the client that owns `w`;
  // false when the server has no RECORD extension.
  bool followRequests(Window w);
  QVector<ConfigureRequest> requests();
  QVector<Window> clients() { return property32(root_, "_NET_CLIENT_LIST"); }
  // A managed client by its title, 0 when none.
  Window findClient(const QString& title);

  // A window of ours with a window type, filled with a colour, reporting presses.
  Window makeWindow(const QRect& rect, const char* type, QRgb colour, const QString& title,
                    const QVector<const char*>& states = {});
  void destroy(Window w);
  void remap(Window w);
  // A request to the window manager, as a pager sends it.
  void sendToRoot(Window w, const char* message, const QVector<std::uint32_t>& data);

  void click(const QPoint& at);
  // Waits for a press on one of our windows where the last click was; the window pressed,
  // 0 on time-out. A late press of an earlier click elsewhere is not taken for it.
  Window waitForPress(int timeoutMs);

  // Counts the frames drawn into a window and its children, wherever it is stacked:
  // redirects its children off screen (as a compositor does) and follows their damage.
  void countFrames(Window w);
  int frames();

  QImage grab();
  // One pixel of a window as the server has it (no image of the whole screen made).
  QRgb pixel(Window w, const QPoint& at);

  // Runs until cond holds or timeoutMs pass, reading events meanwhile.
  bool waitUntil(const std::function<bool()>& cond, int timeoutMs);

 private:
  void pump(int timeoutMs);
  class Recorder;

  QByteArray display_;
  xcb_connection_t* c_ = nullptr;
  Window root_ = 0;
  std::uint8_t damageEvent_ = 0;
  int frames_ = 0;
  Window followed_ = 0;
  QVector<QRect> geometries_;
  struct Press {
    Window window;
    QPoint at;
  };
  QVector<Press> presses_;
  QPoint lastClick_;
  QVector<Window> mine_;
  std::unique_ptr<Recorder> recorder_;
};

}  // namespace qo::test
