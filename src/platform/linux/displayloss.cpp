// Ending cleanly when the display goes away.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <unistd.h>
#include <xcb/xcb.h>

#include "base/log.h"
#include "base/parkedthreads.h"
#include "platform/displaysession.h"

// After the toolkit's headers: Xlib's macros (None, Bool, Status) would break them.
#include <X11/Xlib.h>

namespace qo {
namespace {

std::function<void()>& endWork() {
  static std::function<void()> work;
  return work;
}
std::atomic<bool> installed{false};
std::atomic<bool> broken{false};
std::atomic<bool> ending{false};
std::atomic<const char*> brokenWhich{nullptr};

bool onMainThread() {
  auto* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

bool toolkitConnectionBroken() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app) return false;
  if (auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>())
    if (xcb_connection_t* c = x11->connection()) return xcb_connection_has_error(c) != 0;
  return false;
}

// Main thread only: the render threads it stops may be the ones that met the break.
[[noreturn]] void endNow(const char* why) {
  if (!ending.exchange(true)) {
    systemLog(QStringLiteral("quitting: %1").arg(QString::fromUtf8(why)));
    if (endWork()) endWork()();
  }
  std::fflush(nullptr);
  ::_exit(1);
}

void endFromEventLoop() {
  auto* app = QCoreApplication::instance();
  if (!app) return;
  QMetaObject::invokeMethod(app, [] {
    const char* which = brokenWhich.load();
    endNow(which ? which : "the display connection broke");
  }, Qt::QueuedConnection);
}

// Run first by exit() on the main thread (thread-local objects go before any static).
// The application object exists only while main() runs, so an exit() meanwhile comes
// from inside a library: the toolkit giving up on its display.
struct ExitGuard {
  ~ExitGuard() {
    if (!QCoreApplication::instance()) return;
    if (broken.load() || toolkitConnectionBroken()) endNow("the display connection broke");
    endNow("a library ended the process");
  }
};
thread_local ExitGuard exitGuard;

int ioError(Display*) {
  broken.store(true);
  return 0;
}

// Called by Xlib after ioError instead of its own exit(). Returning would let the caller
// go on with a reply that never came (the GL library crashes on it), so the thread that
// met the break stops there; the main thread ends the process.
void ioErrorExit(Display*, void*) {
  broken.store(true);
  if (onMainThread()) endNow("the display connection broke");
  endFromEventLoop();
  parkThisThreadForGood();
}

}  // namespace

void endCleanlyWhenDisplayBreaks(std::function<void()> end) {
  endWork() = std::move(end);
  installed.store(true);
  (void)&exitGuard;  // made now, on the main thread, so exit() runs its destructor first
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app) return;
  if (auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>())
    if (Display* display = x11->display()) {
      XSetIOErrorHandler(ioError);
      XSetIOErrorExitHandler(display, ioErrorExit, nullptr);
    }
}

void displayConnectionBroke(const char* which) {
  // Only a process that asked ends for it (a test's own compositor may go first).
  if (!installed.load()) return;
  brokenWhich.store(which);
  broken.store(true);
  endFromEventLoop();
}

}  // namespace qo
