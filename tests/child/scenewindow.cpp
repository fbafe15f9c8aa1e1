// A scene window and its render thread under bad input, on the X server that DISPLAY
// names (xcb platform): resized every frame, recreated (its surface and GL context lost),
// deleted while its thread draws, shrunk to nothing (also while the main thread is held,
// so the window system's changes reach the toolkit late). Each round ends when the window
// shows its scene again. Prints one line per round with the resident memory and the
// process's threads after it,
//   "round R back after M ms rss_mb X threads T",
// and, last, the figures:
//   "<scenario> rounds N back_ms_max M threads A->B fds C->D"
// and exits 0 when every round came back; 1 when one did not; 3 when no window showed or
// its warm-up never ended.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QThread>
#include <QThreadPool>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>

#include "support/xclient.h"
#include "ui/glpainter.h"
#include "ui/sceneitem.h"
#include "ui/scenewindow.h"

namespace {

using qo::ui::SceneWindow;

// Fills the scene with one colour and a blurred shadow, so frames run real programs.
class Fill : public qo::ui::SceneItem {
 public:
  void paint(qo::ui::GlPainter& p) override {
    p.fillRoundedRect(bounds(), 0, QColor(40, 160, 90));
    p.drawShadow(bounds().adjusted(20, 20, -20, -20), 12, QColor(0, 0, 0, 90), 16);
    p.fillRoundedRect(bounds().adjusted(20, 20, -20, -20), 12, QColor(40, 160, 90));
  }
};

class Host {
 public:
  void make(QSize size) {
    window_ = std::make_unique<SceneWindow>();
    window_->setClearColor(Qt::black);
    auto* fill = window_->renderer().root().add<Fill>();
    QObject::connect(&window_->renderer(), &qo::ui::SceneRenderer::sizeChanged, window_.get(),
                     [fill](QSizeF s) { fill->setFrame(QRectF(QPointF(0, 0), s), qo::ui::Animation::none()); });
    window_->setGeometry(QRect(QPoint(0, 0), size));
    window_->show();
  }
  SceneWindow* window() { return window_.get(); }
  void drop() { window_.reset(); }

 private:
  std::unique_ptr<SceneWindow> window_;
};

bool waitFor(const std::function<bool()>& condition, int ms) {
  for (QDeadlineTimer deadline(ms); !condition();) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// The test's own connection to the X server, to read the window as the server has it;
// its round trips leave the toolkit's events where they are.
qo::test::XClient& server() {
  static qo::test::XClient client(qEnvironmentVariable("DISPLAY"));
  return client;
}

QSize serverSize(SceneWindow& w) { return server().geometry(static_cast<qo::test::XClient::Window>(w.winId())).size(); }

// Whether the window's pixel at `at` is the scene's colour, read straight from the X
// server (no image of the window made and converted).
bool sceneColourAt(SceneWindow& w, QPoint at) {
  const QRgb p = server().pixel(static_cast<qo::test::XClient::Window>(w.winId()), at);
  return std::abs(qRed(p) - 40) < 8 && std::abs(qGreen(p) - 160) < 8 && std::abs(qBlue(p) - 90) < 8;
}

// Whether the X server shows the scene at the window's size: its middle, and its far
// corner, which a frame drawn into buffers of an older, smaller size leaves out.
bool showsScene(SceneWindow& w) {
  if (!w.isExposed()) return false;
  const QSize px = w.size() * w.devicePixelRatio();
  if (serverSize(w) != px) return false;
  return sceneColourAt(w, QPoint(px.width() / 2, px.height() / 2)) &&
         sceneColourAt(w, QPoint(px.width() - 2, px.height() - 2));
}

// Milliseconds until the window presents a new frame that shows the scene (-1: never,
// within a ceiling generous enough for a busy machine).
long backAfter(SceneWindow& w) {
  QElapsedTimer t;
  t.start();
  const long before = w.presentedFrames();
  const bool back = waitFor([&] { return w.presentedFrames() > before && showsScene(w); }, 20000) ||
                    waitFor([&] { return showsScene(w); }, 1000);
  return back ? static_cast<long>(t.elapsed()) : -1;
}

long entries(const char* dir) { return static_cast<long>(QDir(QString::fromLatin1(dir)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size()); }

// The process's threads once Qt's shared pool has let any workers go.
long threads() {
  QThreadPool::globalInstance()->waitForDone(60000);
  return entries("/proc/self/task");
}

// The names of the process's threads, for the log of a run whose threads grew.
QString threadNames() {
  QStringList names;
  for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(QStringLiteral("/proc/self/task/%1/comm").arg(task));
    if (comm.open(QIODevice::ReadOnly)) names << QString::fromLocal8Bit(comm.readAll().trimmed());
  }
  names.sort();
  return names.join(QLatin1Char(','));
}

// The process's own open files: the driver's shader cache writer, on threads of its own,
// holds a file of the cache open at moments (for long, on a busy machine with nothing
// cached yet), which says nothing of ours.
long openFiles() {
  long own = 0;
  const QDir fds(QStringLiteral("/proc/self/fd"));
  for (const QString& fd : fds.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System))
    if (!QFile::symLinkTarget(fds.filePath(fd)).contains(QLatin1String("/mesa_shader_cache"))) ++own;
  return own;
}

double rssMb() {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
  return -1;
}

// Frames posted as fast as the main thread can, for `ms`, so the render thread is busy.
void drawHard(SceneWindow& w, int ms) {
  for (QDeadlineTimer d(ms); !d.hasExpired();) {
    w.drawNow();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
}

// Holds the main thread, its events unread, until the X server has the window at `size`.
void holdUntilServerHas(SceneWindow& w, QSize size) {
  for (QDeadlineTimer d(10000); serverSize(w) != size && !d.hasExpired();) QThread::yieldCurrentThread();
}

}  // namespace

int runSceneWindow(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const QString scenario = QCoreApplication::arguments().value(2);
  const int rounds = QCoreApplication::arguments().value(3, QStringLiteral("12")).toInt();
  Host host;
  host.make(QSize(640, 400));
  if (!waitFor([&] { return host.window()->presentedFrames() > 0 && showsScene(*host.window()); }, 60000)) {
    std::printf("no window showed\n");
    return 3;
  }
  // The rounds start once the window's warm-up is over: with nothing in the driver's shader
  // cache (a new machine or account) the idle warm-up compiles the remaining programs in
  // this process at whatever round the load lets it, and the compiler's memory, kept,
  // would read as growth.
  if (!waitFor([&] { return host.window()->isFullyWarm(); }, 180000)) {
    std::printf("the window's warm-up never ended\n");
    return 3;
  }
  // The figures after the first round, so one-time costs (the driver's caches) are out.
  long threads0 = 0, fds0 = 0, backMax = 0;
  bool allBack = true;
  for (int round = 0; round < rounds; ++round) {
    SceneWindow* w = host.window();
    if (scenario == QLatin1String("resize")) {
      // A new size on every frame for a while, frames posted between.
      for (int i = 0; i < 60; ++i) {
        w->resize(400 + (i * 37) % 500, 300 + (i * 53) % 300);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        w->drawNow();
      }
      w->resize(640, 400);
    } else if (scenario == QLatin1String("recreate")) {
      // The surface and the GL context go while the thread draws; the window comes back.
      drawHard(*w, 50);
      w->destroy();
      w->show();
    } else if (scenario == QLatin1String("delete")) {
      // The window of a screen that went away is deleted while its thread draws; the
      // window of the screen that stays is made.
      drawHard(*w, 50);
      host.drop();
      host.make(QSize(640, 400));
    } else if (scenario == QLatin1String("zero")) {
      // No size to draw at, then a size again.
      w->resize(0, 0);
      drawHard(*w, 30);
      w->resize(640, 400);
    } else if (scenario == QLatin1String("late")) {
      // No size and back while the main thread is held, as on a loaded machine: the X
      // server has both changes before the toolkit reads either (it reads them as one, or
      // as none), and the render thread idles at the small size meanwhile.
      w->resize(0, 0);
      holdUntilServerHas(*w, QSize(1, 1));
      QThread::msleep(40);
      w->resize(640, 400);
      holdUntilServerHas(*w, QSize(640, 400));
    } else {
      std::printf("unknown scenario\n");
      return 2;
    }
    const long back = backAfter(*host.window());
    const long threadCount = threads();
    std::printf("round %d back after %ld ms rss_mb %.2f threads %ld\n", round + 1, back, rssMb(), threadCount);
    if (back < 0) {
      SceneWindow& lost = *host.window();
      std::printf("lost: exposed %d size %dx%d server %dx%d presented %ld at %dx%d recorded %ld\n", lost.isExposed(),
                  lost.width(), lost.height(), serverSize(lost).width(), serverSize(lost).height(),
                  lost.presentedFrames(), lost.presentedSize().width(), lost.presentedSize().height(),
                  lost.recordedFrames());
    }
    std::fflush(stdout);
    allBack &= back >= 0;
    backMax = std::max(backMax, back);
    if (round == 0) {
      threads0 = threadCount;
      fds0 = openFiles();
      std::printf("threads after round 1: %s\n", qPrintable(threadNames()));
    }
  }
  const long threadsAfter = threads();
  std::printf("threads at the end: %s\n", qPrintable(threadNames()));
  std::printf("%s rounds %d back_ms_max %ld threads %ld->%ld fds %ld->%ld\n", scenario.toLatin1().constData(), rounds,
              backMax, threads0, threadsAfter, fds0, openFiles());
  std::fflush(stdout);
  host.drop();
  return allBack ? 0 : 1;
}
