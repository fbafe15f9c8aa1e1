// The child's "lockscene" mode: the lock panel as the delegate builds it, shown through
// the window-server double on a real X display, with the scene's pieces over a
// background stand-in; writes what the window shows to a PNG file.
#include <QApplication>
#include <QTimer>

#include <cstdio>

#include "base/clock.h"
#include "core/appdelegate.h"
#include "core/appstate.h"
#include "core/lockpanel.h"
#include "core/player.h"
#include "platform/defaults.h"
#include "platform/platform.h"
#include "support/fakesessionlock.h"
#include "support/fakewindowserver.h"
#include "support/lockscene.h"
#include "ui/scenesurface.h"

int runLockScene(int argc, char** argv) {
  QSurfaceFormat::setDefaultFormat(qo::ui::SceneSurface::format());
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  if (argc < 3) return 2;
  const QString out = QString::fromLocal8Bit(argv[2]);
  const bool settings = argc > 3 && QByteArray(argv[3]) == "settings";

  qo::Platform p;
  p.defaults = std::make_shared<qo::Defaults>(QString());
  p.windowServer = std::make_shared<qo::test::FakeWindowServer>();
  p.sessionLock = std::make_shared<qo::test::FakeSessionLock>();
  qo::Platform::install(p);

  qo::AppState state;
  qo::Player player(nullptr, nullptr, qo::SteadyClock::instance(), false);
  qo::Track track;
  track.id = QStringLiteral("t1");
  track.name = QStringLiteral("Midnight Architecture");
  track.artist = QStringLiteral("The Lantern Choir");
  track.duration = 245;
  track.artworkURL = QUrl(QStringLiteral("https://covers.example/t1.jpg"));
  player.setTrack(track);
  player.setArtwork(qo::test::LockScene::coverImage());
  player.setBasePos(83);
  player.setBaseTime(player.now());

  qo::AppDelegate delegate(state, player);
  delegate.makeLockPanel();
  auto* content = qobject_cast<qo::SceneContainer*>(delegate.lockPanel()->contentView());
  if (!content || !content->surface()) {
    std::printf("no surface\n");
    return 3;
  }
  qo::SceneEnv env;
  env.state = &state;
  env.player = &player;
  env.defaults = p.defaults.get();
  qo::test::LockScene::build(content->backgroundLayer(), content->sceneLayer(), env, QSize(1440, 900));

  // Locked while music plays: the full-screen scene.
  p.defaults->set(QStringLiteral("lockOpens"), QStringLiteral("fullScreen"));
  player.setIsPlaying(true);
  delegate.showLockOverlay();
  if (settings) state.setShowSettings(true);

  QTimer::singleShot(2500, [&] {
    const QImage shot = delegate.lockPanel()->grab().toImage();
    const bool saved = shot.save(out);
    std::printf("%s %dx%d onLockScreen=%d\n", saved ? "saved" : "failed", shot.width(), shot.height(),
                state.onLockScreen() ? 1 : 0);
    std::fflush(stdout);
    QCoreApplication::exit(saved ? 0 : 4);
  });
  return app.exec();
}
