#include <QApplication>
#include <QSurfaceFormat>

#include <cstring>

#include "app/appdelegate.h"
#include "audio/beatmeter.h"
#include "maintenance/bundleswap.h"
#include "maintenance/housekeeping.h"
#include "nowplaying/player.h"
#include "platform/displaysession.h"
#include "platform/platform.h"
#include "state/appinfo.h"
#include "state/appstate.h"
#include "platform/defaults.h"
#include "ui/renderthreads.h"
#include "ui/scenesurface.h"

int main(int argc, char** argv) {
  // Before any thread exists, so every thread inherits the blocked mask.
  qo::blockTermSignal();

  // The last step of an update, started by the copy that downloaded it; no window.
  if (argc > 1 && std::strcmp(argv[1], qo::kSwapModeFlag) == 0) {
    QCoreApplication app(argc, argv);
    return qo::runSwapMode(QCoreApplication::arguments().mid(2));
  }

  qo::chooseToolkitPlatform(argc, argv);
  // Both scene windows share textures, and every scene surface asks for the same format.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QSurfaceFormat::setDefaultFormat(qo::ui::SceneSurface::format());
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quorvane Orbel"));
  QApplication::setApplicationVersion(qo::appVersion());
  QApplication::setQuitOnLastWindowClosed(false);
  qo::setLaunchArguments(QApplication::arguments());

  qo::Platform::install(qo::Platform::makeLinux());

  qo::migrateLegacyIdentifiers();
  if (!qo::terminateOtherInstances()) return 0;

  // The player tells the audio meter which app to hear, when music plays and when a track starts.
  qo::BeatMeter& meter = qo::BeatMeter::shared();
  qo::Player::shared().setBeatMeterHooks({[&meter](bool playing) { meter.setMusicPlaying(playing); },
                                          [&meter](const QString& bundleId) { meter.setTarget(bundleId); },
                                          [&meter] { meter.resetSinceTrack(); }});

  static auto* delegate = new qo::AppDelegate(qo::AppState::shared(), qo::Player::shared());
  QObject::connect(&app, &QCoreApplication::aboutToQuit, delegate, &qo::AppDelegate::applicationWillTerminate);
  // When the display goes away: nothing draws any more, the audio tap is let go and the
  // settings are on disk before the process ends.
  qo::endCleanlyWhenDisplayBreaks([] {
    qo::ui::RenderThreads::stopAll();
    delegate->applicationWillTerminate();
    qo::Platform::current().defaults->synchronize();
  });
  QMetaObject::invokeMethod(delegate, &qo::AppDelegate::applicationDidFinishLaunching, Qt::QueuedConnection);
  const int status = app.exec();
  // The windows outlive the application object: their threads end before it goes.
  qo::ui::RenderThreads::stopAll();
  return status;
}
