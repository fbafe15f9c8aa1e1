// A small program that the lifecycle tests start as a child process, to put the
// watchdog and the signal path under conditions a test cannot create in its own
// process (a blocked main thread, an abort), and to run the tray icon on a display and
// a session bus of the test's own, and to photograph a display.
#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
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

// Saves what the X server shows to a PNG file (needs the xcb platform).
int grabScreen(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen || argc < 3) return 3;
  return screen->grabWindow(0).save(QString::fromLocal8Bit(argv[2]), "PNG") ? 0 : 4;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "tray") return runTray(argc, argv);
  if (argc > 1 && std::string_view(argv[1]) == "grab") return grabScreen(argc, argv);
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
  return 2;
}
