// A small program that the lifecycle tests start as a child process, to put the
// watchdog and the signal path under conditions a test cannot create in its own
// process (a blocked main thread, an abort), to run the tray icon on a display and a
// session bus of the test's own, to photograph a display, and to be killed while it
// holds a private sound server.
#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSurfaceFormat>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <string_view>
#include <thread>

#include "app/watchdog.h"
#include "audio/autoreadout.h"
#include "base/clock.h"
#include "base/numbers.h"
#include "menu/menubarcontroller.h"
#include "nowplaying/player.h"
#include "platform/defaults.h"
#include "platform/platform.h"
#include "settings/settingspanel.h"
#include "state/appstate.h"
#include "support/fakesettingssources.h"
#include "support/pulseserver.h"
#include "ui/scenesurface.h"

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

// The settings panel laid over the OpenGL scene surface as the full-screen scene hosts it:
// the scene shows around and through it, the panel takes the pointer, and it counts
// itself among the readouts' watchers. Prints what it saw; exits 0 when all held.
int runPanelOverScene(int argc, char** argv) {
  QSurfaceFormat::setDefaultFormat(qo::ui::SceneSurface::format());
  QApplication app(argc, argv);
  qo::test::FakeSettingsSources src;
  qo::ui::SceneSurface surface;
  surface.setClearColor(QColor(0, 0, 255));
  surface.resize(900, 700);
  auto* panel = new qo::SettingsPanel(src, &surface);
  panel->setDrawsGlass(false);  // the scene draws the glass behind it
  panel->move(24, 60);
  surface.show();
  if (!QTest::qWaitForWindowExposed(&surface, 60000)) {
    std::printf("not exposed\n");
    return 3;
  }
  const QImage shot = surface.grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QRectF item = panel->elements().find(QStringLiteral("sidebar/general"))->rect.translated(24, 60);
  const QColor outside = shot.pixelColor(800, 650);
  const QColor selected = shot.pixelColor(int(item.left()) + 4, int(item.center().y()));
  const QColor through = shot.pixelColor(24 + 300, 60 + 500);
  QTest::mouseClick(panel, Qt::LeftButton, {}, panel->elements().find(QStringLiteral("sidebar/power"))->rect.center().toPoint());
  const bool clicked = src.store->stringValue(qo::keys::settingsPage) == QStringLiteral("power");
  const int watchers = qo::autoReadoutWatchers.load();
  std::printf("outside %s selected %s through %s clicked %d watchers %d\n", outside.name().toLatin1().constData(),
              selected.name().toLatin1().constData(), through.name().toLatin1().constData(), clicked, watchers);
  const bool ok = outside == QColor(0, 0, 255) && selected.red() > 30 && selected.blue() > 200 &&
                  through == QColor(0, 0, 255) && clicked && watchers == 1;
  return ok ? 0 : 1;
}

}  // namespace

int runLockScene(int argc, char** argv);
int runSceneWindow(int argc, char** argv);

int main(int argc, char** argv) {
  if (argc > 1 && std::string_view(argv[1]) == "tray") return runTray(argc, argv);
  if (argc > 1 && std::string_view(argv[1]) == "grab") return grabScreen(argc, argv);
  if (argc > 1 && std::string_view(argv[1]) == "panel-over-scene") return runPanelOverScene(argc, argv);
  if (argc > 1 && std::string_view(argv[1]) == "lockscene") return runLockScene(argc, argv);
  if (argc > 1 && std::string_view(argv[1]) == "scenewindow") return runSceneWindow(argc, argv);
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
