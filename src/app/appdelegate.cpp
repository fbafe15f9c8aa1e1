#include "app/appdelegate.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <sys/signalfd.h>
#include <unistd.h>

#include "app/desktopcontroller.h"
#include "app/lockcontroller.h"
#include "app/lockscreenlayer.h"
#include "app/watchdog.h"
#include "audio/beatmeter.h"
#include "base/clock.h"
#include "lyrics/lyricsmodel.h"
#include "maintenance/housekeeping.h"
#include "maintenance/updater.h"
#include "menu/menubarcontroller.h"
#include "nowplaying/permissionstatus.h"
#include "nowplaying/player.h"
#include "platform/defaults.h"
#include "platform/platform.h"
#include "platform/screensleep.h"
#include "platform/windowserver.h"
#include "scene/desktopwindow.h"
#include "scene/topleftbuttons.h"
#include "settings/settingspanel.h"
#include "state/appinfo.h"
#include "state/appstate.h"
#include "state/icontint.h"
#include "state/powermonitor.h"
#include "state/settings.h"

namespace qo {

namespace {
AppDelegate* gInstance = nullptr;
}

void blockTermSignal() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

AppDelegate::AppDelegate(AppState& state, Player& player, QObject* parent)
    : QObject(parent),
      state_(state),
      player_(player),
      clock_(&SteadyClock::instance()),
      demo_(demoMode()) {
  gInstance = this;
  lock_ = std::make_unique<LockController>(*this);
  desktop_ = std::make_unique<DesktopController>(*this);
}

AppDelegate::~AppDelegate() {
  if (gInstance == this) gInstance = nullptr;
  desktop_.reset();
  lock_.reset();
  if (termFd_ >= 0) ::close(termFd_);
}

AppDelegate* AppDelegate::instance() { return gInstance; }

void AppDelegate::applicationDidFinishLaunching() {
  Defaults& defaults = *Platform::current().defaults;
  const auto& server = Platform::current().windowServer;
  registerDefaultSettings(defaults, server && server->hasLockScreenSpace());

  IconTinter::shared().restore();

  {
    QPointer<AppDelegate> self(this);
    PowerMonitor::shared().onChange = [self] {
      if (self) self->applyPower();
    };
    PowerMonitor::shared().start();
    applyPower();
  }

  installTermHandler();
  startMainThreadWatchdog();

  if (!demoMode() && !checkInstallLocation()) {
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    return;
  }

  connect(&player_, &Player::automationBlocked, this, [](Source s) { showAutomationBlocked(s); });
  player_.start();
  LyricsModel::shared().attach(&player_);

  // The full-screen scene's settings panel: laid over the scene's surface, which draws its glass.
  TopLeftButtons::setSettingsWidgetFactory([](QWidget* parent) {
    auto* panel = new SettingsPanel(parent);
    panel->setDrawsGlass(false);
    return panel;
  });
  makeLockPanel();
  makeDesktopWindow();

  menuBar_ = new MenuBarController(state_, player_, this);

  Updater::shared().scheduleLaunchCheck();

  registerObservers();

  startLockPoll();

  updateDisplayAsleep();

  if (!demoMode() && !defaults.boolValue(keys::audioTapGranted)) BeatMeter::shared().startPermissionProbe();

  pollLockState();
  updateActivity();
}

void AppDelegate::registerObservers() {
  registerLockObservers();

  // Displays going to sleep and waking; the state at launch comes with the first answer.
  if (auto sleep = Platform::current().screenSleep) {
    connect(sleep.get(), &ScreenSleep::screensDidSleep, this, [this] { setScreensAsleep(true); });
    connect(sleep.get(), &ScreenSleep::screensDidWake, this, [this] { setScreensAsleep(false); });
    sleep->start();
    if (sleep->screensAsleep()) setScreensAsleep(true);
  }

  // Screen parameters: screens coming and going, and the size of each, also of a
  // screen plugged in later.
  auto follow = [this](QScreen* s) { connect(s, &QScreen::geometryChanged, this, &AppDelegate::screensChanged); };
  connect(qApp, &QGuiApplication::screenAdded, this, [this, follow](QScreen* s) {
    follow(s);
    screensChanged();
  });
  connect(qApp, &QGuiApplication::screenRemoved, this, &AppDelegate::screensChanged);
  connect(qApp, &QGuiApplication::primaryScreenChanged, this, &AppDelegate::screensChanged);
  for (QScreen* s : QGuiApplication::screens()) follow(s);

  // Palette and play state: current value first, then every change once it is complete.
  QVector<PaletteColor> lastPalette = player_.palette();
  QTimer::singleShot(0, this, [this, lastPalette] { updateIconTint(lastPalette); });
  connect(&player_, &Player::paletteChanged, this, [this](const QVector<PaletteColor>& p) {
    QMetaObject::invokeMethod(this, [this, p] { updateIconTint(p); }, Qt::QueuedConnection);
  });
  QTimer::singleShot(0, this, [this] { updateDesktopMode(); });
  connect(&player_, &Player::isPlayingChanged, this, [this](bool) {
    QMetaObject::invokeMethod(this, [this] { updateDesktopMode(); }, Qt::QueuedConnection);
  });

  connect(Platform::current().defaults.get(), &Defaults::changed, this, &AppDelegate::defaultsChanged);
}

// A screen that goes or becomes the first is announced before the window system has
// handed over the new geometry of the screens that stay (the X11 platform queues it):
// fitted at once, the windows would take the old rectangle of the new first screen, a
// monitor's width off or as wide as the old desktop. Every announcement of one change
// comes within the same turn of the event loop; the windows are fitted once after it.
void AppDelegate::screensChanged() {
  if (fitPending_) return;
  fitPending_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        fitPending_ = false;
        fitWindowsToScreen();
      },
      Qt::QueuedConnection);
}

void AppDelegate::installTermHandler() {
  // SIGTERM was blocked in main() before any thread started; take it here.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  termFd_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  if (termFd_ < 0) return;
  termSource_ = new QSocketNotifier(termFd_, QSocketNotifier::Read, this);
  connect(termSource_, &QSocketNotifier::activated, this, [this] {
    signalfd_siginfo info{};
    while (::read(termFd_, &info, sizeof info) == sizeof info) {
    }
    handleTermSignal();
  });
}

void AppDelegate::applicationWillTerminate() {
  IconTinter::shared().restore();
  BeatMeter::shared().shutdown();
}

void AppDelegate::handleTermSignal() {
  applicationWillTerminate();
  std::fflush(nullptr);
  ::_exit(0);
}

}  // namespace qo
