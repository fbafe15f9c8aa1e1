// A small program that the lifecycle tests start as a child process, to put the
// watchdog and the signal path under conditions a test cannot create in its own
// process (a blocked main thread, an abort), to run the tray icon on a display and a
// session bus of the test's own, and to be killed while it holds a private sound
// server.
#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <string_view>
#include <thread>

#include "base/clock.h"
#include "base/numbers.h"
#include "core/appstate.h"
#include "core/player.h"
#include "core/watchdog.h"
#include "platform/defaults.h"
#include "platform/platform.h"
#include "settings/menubarcontroller.h"
#include "support/pulseserver.h"

namespace {

// The tray icon and its menu, as the application makes them, with in-memory settings.
int runTray(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  qo::Platform p;
  p.defaults = std::make_shared<qo::Defaults>(QString());
  qo::Platform::install(p);
  qo::startMainThreadWatchdog();
  qo::AppState state;
  qo::Player player(nullptr, nullptr, qo::SteadyClock::instance(), false);
  qo::MenuBarController controller(state, player);
  std::printf("ready\n");
  std::fflush(stdout);
  return app.exec();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "tray") return runTray(argc, argv);
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  const QString mode = args.value(1);
  qo::startMainThreadWatchdog();

  if (mode == QLatin1String("block")) {
    // Let a few heartbeats run, then block the main thread for good.
    QTimer::singleShot(1500, [] {
      std::printf("blocking %s\n", qo::num::formatDouble(qo::uptime()).c_str());
      std::fflush(stdout);
      std::this_thread::sleep_for(std::chrono::seconds(30));
    });
    return app.exec();
  }
  if (mode == QLatin1String("nested")) {
    // A modal loop (as an alert runs) keeps the heartbeats going.
    QTimer::singleShot(100, [] {
      QEventLoop loop;
      QTimer::singleShot(7000, &loop, &QEventLoop::quit);
      loop.exec();
      std::printf("survived\n");
      std::fflush(stdout);
      QCoreApplication::exit(0);
    });
    return app.exec();
  }
  if (mode == QLatin1String("pulse")) {
    // Starts a private sound server, tells its process id, and waits to be killed.
    qo::test::PrivatePulseServer server;
    if (!server.ok()) {
      std::printf("skip %s\n", server.reason().toLocal8Bit().constData());
      std::fflush(stdout);
      return 0;
    }
    std::printf("server %lld\n", static_cast<long long>(server.processId()));
    std::fflush(stdout);
    return app.exec();
  }
  return 2;
}
