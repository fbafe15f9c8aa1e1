#include "platform/linux/linuxscreensleep.h"

#include <QCoreApplication>
#include <QPointer>

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>

namespace qo {

// The worker's own X connection, opened on first use; used on the worker only.
struct LinuxScreenSleep::Connection {
  Display* display = nullptr;
  bool tried = false;
  bool usable = false;
  ~Connection() {
    if (display) XCloseDisplay(display);
  }
  // Answers whether the state is known, and the state.
  std::pair<bool, bool> query() {
    if (!tried) {
      tried = true;
      display = XOpenDisplay(nullptr);
      int event = 0, error = 0;
      usable = display && DPMSQueryExtension(display, &event, &error) && DPMSCapable(display);
    }
    if (!usable) return {false, false};
    CARD16 level = DPMSModeOn;
    BOOL enabled = False;
    if (!DPMSInfo(display, &level, &enabled)) return {false, false};
    return {true, enabled && level != DPMSModeOn};
  }
};

LinuxScreenSleep::LinuxScreenSleep(QObject* parent)
    : ScreenSleep(parent),
      connection_(std::make_shared<Connection>()),
      queue_(std::make_unique<SerialQueue>("com.quorvane.orbel.screensleep")) {
  timer_.setInterval(kPollMs);
  connect(&timer_, &QTimer::timeout, this, &LinuxScreenSleep::poll);
}

LinuxScreenSleep::~LinuxScreenSleep() {
  timer_.stop();
  // The queue joins before the connection it uses goes.
  queue_.reset();
}

void LinuxScreenSleep::start() {
  if (timer_.isActive()) return;
  timer_.start();
  poll();
}

void LinuxScreenSleep::poll() {
  if (inFlight_) return;
  inFlight_ = true;
  queue_->async([self = QPointer<LinuxScreenSleep>(this), connection = connection_] {
    // Plain variables: clang 14 cannot capture structured bindings in a lambda.
    const std::pair<bool, bool> state = connection->query();
    const bool known = state.first;
    const bool asleep = state.second;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    QMetaObject::invokeMethod(
        app,
        [self, known, asleep] {
          if (self) self->apply(known, asleep);
        },
        Qt::QueuedConnection);
  });
}

void LinuxScreenSleep::apply(bool known, bool asleep) {
  inFlight_ = false;
  // Nothing to watch where the server cannot tell.
  if (!known) {
    timer_.stop();
    asleep = false;
  }
  if (asleep == asleep_) return;
  asleep_ = asleep;
  if (asleep)
    emit screensDidSleep();
  else
    emit screensDidWake();
}

}  // namespace qo
