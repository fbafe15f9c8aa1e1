// The wallpaper on an X11 desktop of two monitors when the first is unplugged: it must go
// straight to the monitor that is now the first, and the scene inside with it.
//
// The monitors are outputs of a compositor nested in another (each output a window of the
// outer one, so closing that window unplugs it); an X server on the inner compositor
// mirrors them as RandR monitors, and an X window manager (xfwm4) runs there. The
// application runs there with "--demo" and only DISPLAY set, as an X11 client.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>

#include <csignal>
#include <sys/prctl.h>

#include "support/appenvironment.h"
#include "support/dbusdaemon.h"
#include "support/sway.h"
#include "support/xclient.h"
#include "support/xwayland.h"

namespace qo::test {
namespace {

struct Output {
  QString name;
  QRect rect;
};

// The compositor's active outputs, in the order it made them.
QVector<Output> outputs(const Sway& sway) {
  QVector<Output> out;
  for (const QJsonValue v : QJsonDocument::fromJson(sway.message({QStringLiteral("-t"), QStringLiteral("get_outputs"),
                                                                  QStringLiteral("-r")}))
                               .array()) {
    const QJsonObject o = v.toObject();
    const QJsonObject r = o.value(QStringLiteral("rect")).toObject();
    if (o.value(QStringLiteral("active")).toBool())
      out << Output{o.value(QStringLiteral("name")).toString(),
                    QRect(r.value(QStringLiteral("x")).toInt(), r.value(QStringLiteral("y")).toInt(),
                          r.value(QStringLiteral("width")).toInt(), r.value(QStringLiteral("height")).toInt())};
  }
  return out;
}

void start(QProcess& p, const QProcessEnvironment& env, const QString& program, const QStringList& args) {
  p.setProcessEnvironment(env);
  p.setProcessChannelMode(QProcess::MergedChannels);  // its log, for the failure message
  p.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
  p.start(program, args);
}

std::string rects(const QVector<QRect>& all) {
  std::string s;
  for (const QRect& r : all)
    s += std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" + std::to_string(r.x()) + "+" +
         std::to_string(r.y()) + " ";
  return s;
}

std::string requests(const QVector<XClient::ConfigureRequest>& all) {
  std::string s;
  for (const XClient::ConfigureRequest& c : all)
    if (const std::string t = c.text(); !t.empty()) s += t + " ";
  return s;
}

TEST(WallpaperMonitors, TakesTheNewFirstMonitorAtOnceWhenTheFirstIsUnplugged) {
  // The outer compositor floats the outputs' windows at their own size, so the one left
  // keeps its size when the other goes; the inner one lays them out left to right.
  Sway host(Sway::Options{QStringLiteral("for_window [app_id=\"wlroots\"] floating enable, border none")});
  if (host.refused()) GTEST_SKIP() << host.refusal().toStdString();
  ASSERT_TRUE(host.ok()) << "sway did not start:\n" << host.log().right(2000).toStdString();
  Sway desk(Sway::Options{
      QStringLiteral("output WL-1 resolution 800x600\noutput WL-2 resolution 640x480\nxwayland disable"), &host, 2});
  ASSERT_TRUE(desk.ok()) << "nested sway did not start:\n" << desk.log().right(2000).toStdString();
  QVector<Output> out;
  const auto twoOutputs = [&] {
    out = outputs(desk);
    return out.size() == 2 && out[0].rect.size() == QSize(800, 600) && out[1].rect.size() == QSize(640, 480);
  };
  for (QDeadlineTimer deadline(60000); !twoOutputs() && !deadline.hasExpired();) QThread::msleep(50);
  ASSERT_EQ(out.size(), 2) << desk.log().right(2000).toStdString();

  Xwayland x(desk.clientEnvironment());
  ASSERT_TRUE(x.ok()) << "Xwayland did not start";
  XClient xc(x.display());
  ASSERT_TRUE(xc.ok());
  QTemporaryDir home;
  QProcessEnvironment env = appEnvironment(home.path());
  env.insert(QStringLiteral("DISPLAY"), x.display());
  env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  DBusDaemon bus;  // xfwm4 reads its settings over the session bus
  ASSERT_TRUE(bus.ok());
  QProcessEnvironment wmEnv = env;
  wmEnv.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
  QProcess wm, app;
  wm.setStandardOutputFile(QProcess::nullDevice());
  start(wm, wmEnv, QStringLiteral("xfwm4"), {QStringLiteral("--compositor=off")});
  ASSERT_TRUE(xc.waitUntil([&] { return !xc.property32(xc.root(), "_NET_SUPPORTING_WM_CHECK").isEmpty(); }, 60000))
      << "xfwm4 did not start";
  // It announces itself before it takes over the screen: a window mapped in between is
  // left alone. Ready once it manages a window of ours, mapped again while it does not.
  const XClient::Window probe =
      xc.makeWindow(QRect(0, 0, 50, 50), "_NET_WM_WINDOW_TYPE_NORMAL", qRgb(0, 0, 0), QStringLiteral("probe"));
  QElapsedTimer sinceMap;
  sinceMap.start();
  ASSERT_TRUE(xc.waitUntil(
      [&] {
        if (xc.clients().contains(probe)) return true;
        if (sinceMap.elapsed() > 1000) {
          xc.remap(probe);
          sinceMap.restart();
        }
        return false;
      },
      60000))
      << "xfwm4 manages no window";
  xc.destroy(probe);

  env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  start(app, env, QStringLiteral(QO_TEST_BINARY), {QStringLiteral("--demo")});
  ASSERT_TRUE(app.waitForStarted(30000));

  // The wallpaper window and the scene's own window shown inside it, both at `r`.
  XClient::Window wall = 0;
  const auto wallpaperOn = [&](const QRect& r) {
    if (!wall) wall = xc.findClient(QStringLiteral("Quorvane Orbel"));
    if (!wall || !xc.clients().contains(wall) || !xc.viewable(wall) || xc.geometry(wall) != r) return false;
    QVector<XClient::Window> inside = xc.children(wall);
    inside.removeIf([&](XClient::Window w) { return !xc.viewable(w); });
    return !inside.isEmpty() &&
           std::all_of(inside.begin(), inside.end(), [&](XClient::Window w) { return xc.geometry(w) == r; });
  };
  const auto where = [&] {
    QVector<QRect> all{xc.geometry(wall)};
    for (XClient::Window w : xc.children(wall))
      if (xc.viewable(w)) all << xc.geometry(w);
    return rects(all);
  };
  const QRect first = out[0].rect;
  ASSERT_TRUE(xc.waitUntil([&] { return wallpaperOn(first); }, 120000))
      << "no wallpaper on the first monitor " << rects({first}) << "(window and scene at " << where()
      << "): " << app.readAll().right(2000).toStdString();

  // Unplugged: the window of the first output closes. While the monitors change, the
  // window manager keeps windows on a monitor by moves of its own (xfwm4 takes the frame to
  // whatever monitor is left, as the X server announces each step of the change), so what
  // is judged is what the application asks for, and where the user sees it in the end.
  const XClient::Window frame = xc.topLevel(wall);
  xc.followGeometry(frame);
  ASSERT_TRUE(xc.followRequests(wall)) << "the X server does not record requests (no RECORD extension)";
  ASSERT_FALSE(host.message({QStringLiteral("[title=\"wlroots - %1\"] kill").arg(out[0].name)}).isEmpty());
  for (QDeadlineTimer deadline(60000); outputs(desk).size() != 1 && !deadline.hasExpired();) QThread::msleep(50);
  out = outputs(desk);
  ASSERT_EQ(out.size(), 1);
  const QRect now = out[0].rect;
  EXPECT_EQ(now, QRect(QPoint(0, 0), QSize(640, 480)));
  // The window's own requests, each field laid over where it asked to be before.
  const auto askedFor = [&] {
    QRect r = first;
    for (const XClient::ConfigureRequest& c : xc.requests())
      if (c.window == wall) r = c.over(r);
    return r;
  };
  // The recorder reads the requests on a thread of its own: waited for, not read at once.
  EXPECT_TRUE(xc.waitUntil([&] { return wallpaperOn(now) && askedFor() == now; }, 60000))
      << "window and scene at " << where() << "; asked for: " << requests(xc.requests())
      << "; frame moves: " << rects(xc.geometries());
  // At once: nothing asked for on the way, no old rectangle of either monitor, neither
  // for the window nor for the scene inside it.
  const QVector<XClient::Window> inside = xc.children(wall);
  const QVector<XClient::ConfigureRequest> asked = xc.requests();
  EXPECT_TRUE(std::all_of(asked.begin(), asked.end(),
                          [&](const XClient::ConfigureRequest& c) {
                            if (c.window == wall) return c.over(now) == now;
                            const QRect scene(QPoint(0, 0), now.size());
                            return !inside.contains(c.window) || c.over(scene) == scene;
                          }))
      << "asked for: " << requests(asked) << "(window " << wall << "); frame moves: " << rects(xc.geometries());
  EXPECT_FALSE(xc.geometries().isEmpty());
  app.waitForFinished(0);  // takes in whether it ended
  EXPECT_EQ(app.state(), QProcess::Running) << "the application ended: " << app.readAll().right(2000).toStdString();

  for (QProcess* p : {&app, &wm}) {
    p->kill();
    p->waitForFinished(5000);
  }
}

}  // namespace
}  // namespace qo::test
