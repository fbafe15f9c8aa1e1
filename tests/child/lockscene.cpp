// The child's "lockscene" mode: the lock panel as the delegate builds it, shown through
// the window-server double on a real X display, while a music app of the test's own
// plays a track with a cover; writes what the window shows to a PNG file.
#include <QApplication>
#include <QBuffer>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include "app/appdelegate.h"
#include "base/clock.h"
#include "nowplaying/player.h"
#include "platform/defaults.h"
#include "platform/musicscripts.h"
#include "platform/platform.h"
#include "scene/lockpanel.h"
#include "scene/topleftbuttons.h"
#include "settings/settingspanel.h"
#include "state/appstate.h"
#include "support/fakescripthost.h"
#include "support/fakesessionlock.h"
#include "support/fakewindowserver.h"
#include "support/lockscene.h"
#include "support/manualclock.h"
#include "ui/frameclock.h"
#include "ui/scenesurface.h"

namespace {

// Music's status line: id, name, artist, album, duration, position, state, cover
// address (none: the cover comes through the cover script), repeat, shuffle.
QString statusLine() {
  return QStringList{QStringLiteral("t1"), QStringLiteral("Midnight Architecture"),
                     QStringLiteral("The Lantern Choir"), QStringLiteral("Night Plans"), QStringLiteral("245"),
                     QStringLiteral("83"), QStringLiteral("playing"), QString(), QStringLiteral("off"),
                     QStringLiteral("false")}
      .join(QChar(0x1F));
}

QByteArray png(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

}  // namespace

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

  auto host = std::make_shared<qo::test::FakeScriptHost>();
  host->setResult(qo::musicscripts::musicStatus(), statusLine());
  host->setData(qo::musicscripts::musicCover(), png(qo::test::LockScene::coverImage()));
  auto apps = std::make_shared<qo::test::FakeRunningApps>();
  apps->running.insert(qo::bundleIdentifier(qo::Source::music));

  qo::AppState state;
  qo::Player player(host, apps, qo::SteadyClock::instance(), false);
  // The controls fade out after three seconds without a pointer move, counted on the
  // pointer tracking's clock. Held still here: the photograph shows what a user who just
  // locked sees, however many seconds a busy machine takes to get there.
  qo::test::ManualClock pointerClock;
  qo::AppDelegate delegate(state, player);
  delegate.setClock(pointerClock);
  delegate.makeLockPanel();
  auto* content = qobject_cast<qo::SceneContainer*>(delegate.lockPanel()->contentView());
  if (!content || !content->surface()) {
    std::printf("no surface\n");
    return 3;
  }

  // Music plays before the lock comes: the first poll brings the track and its cover.
  player.start();

  auto shoot = [&] {
    const QImage shot = delegate.lockPanel()->grab().toImage();
    const bool saved = shot.save(out);
    std::printf("%s %dx%d onLockScreen=%d playing=%d\n", saved ? "saved" : "failed", shot.width(), shot.height(),
                state.onLockScreen() ? 1 : 0, player.isPlaying() ? 1 : 0);
    std::fflush(stdout);
    QCoreApplication::exit(saved ? 0 : 4);
  };
  // Locked while music plays: the full-screen scene, photographed once its transitions
  // have ended. Animations move on the frame clock's ticks by a quarter of a second at
  // most, however late a tick comes, so count the animation time the ticks granted since
  // the lock, not the wall-clock time: a busy machine ticks seldom.
  constexpr double kTransitions = 2.5;  // seconds of animation; the longest transition is shorter
  double animated = 0, lastTick = -1;
  QObject counter;
  auto lock = [&] {
    p.defaults->set(QStringLiteral("lockOpens"), QStringLiteral("fullScreen"));
    delegate.showLockOverlay();
    if (settings) {
      // As the application does at launch: the scene hosts the real panel and draws its glass.
      qo::TopLeftButtons::setSettingsWidgetFactory([](QWidget* parent) {
        auto* panel = new qo::SettingsPanel(parent);
        panel->setDrawsGlass(false);
        return panel;
      });
      state.setShowSettings(true);
    }
    qo::ui::FrameClock::shared().request(&counter, [&](double now) {
      if (lastTick >= 0) animated += std::clamp(now - lastTick, 0.0, 0.25);
      lastTick = now;
      if (animated < kTransitions) return true;
      // Shot outside the tick, as the clock goes on with its other clients.
      QMetaObject::invokeMethod(&counter, shoot, Qt::QueuedConnection);
      return false;
    });
  };
  QTimer ready;
  ready.setInterval(50);
  QObject::connect(&ready, &QTimer::timeout, [&] {
    if (!player.track() || !player.isPlaying() || player.artwork().isNull()) return;
    ready.stop();
    lock();
  });
  ready.start();
  // Without the music by then the lock comes anyway, so the test sees what is missing
  // (a ceiling only a broken player reaches: the music app answers at once).
  QTimer::singleShot(60000, [&] {
    if (!ready.isActive()) return;
    ready.stop();
    lock();
  });
  return app.exec();
}
