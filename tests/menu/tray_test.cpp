/*
 * Runs the application binary with the argument "tray" as a child process on a private X display
 * and a private session bus, while a fake status-notifier watcher plays the panel. The fixture
 * reads the exported menu the way a panel does: it gets the registered item's Menu property, calls
 * AboutToShow on the menu root, then GetLayout, and parses the nested reply into MenuNode trees.
 * One test checks the top-level entries and their flags. The other checks that registration waits
 * for a watcher and happens again when the watcher leaves and comes back.
 */
#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <sys/prctl.h>

#include "support/dbusdaemon.h"
#include "support/eventloop.h"
#include "support/fakestatusnotifier.h"
#include "support/xvfb.h"

namespace qo {
namespace {

// One entry of an exported menu.
struct MenuNode {
  int id = 0;
  // Properties by name; the first test reads "type", "label", "visible", "toggle-type",
  // "toggle-state" and "shortcut".
  QVariantMap props;
  QList<MenuNode> children;
};

// Each node is a structure of id, property map and an array of variants, and each variant wraps
// another such structure. The recursion therefore handles any depth, and an empty array leaves
// children empty.
MenuNode readNode(const QDBusArgument& arg) {
  MenuNode n;
  arg.beginStructure();
  arg >> n.id >> n.props;
  arg.beginArray();
  while (!arg.atEnd()) {
    QDBusVariant v;
    arg >> v;
    n.children << readNode(v.variant().value<QDBusArgument>());
  }
  arg.endArray();
  arg.endStructure();
  return n;
}

// The application's tray on a display and a session bus of the test, with a panel's
// watcher that the test runs; the menu is read the way a panel reads it.
struct TrayTest : ::testing::Test {
  test::Xvfb x;
  test::DBusDaemon daemon;
  QTemporaryDir home;
  std::unique_ptr<test::FakeStatusNotifierWatcher> watcher;
  QProcess child;
  QDBusConnection reader = QDBusConnection(QString());

  // A failed assertion here ends the test before anything is launched. The watcher exists from
  // here on, but the second test expects no registration until arrive() is called.
  void SetUp() override {
    ASSERT_TRUE(x.ok()) << "Xvfb did not start";
    ASSERT_TRUE(daemon.ok()) << "dbus-daemon did not start";
    watcher = std::make_unique<test::FakeStatusNotifierWatcher>(daemon.address(), QStringLiteral("watcher"));
    reader = daemon.connect(QStringLiteral("reader"));
  }
  void TearDown() override {
    child.kill();
    child.waitForFinished(3000);
  }

  void launch() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), x.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), daemon.address());
    // Home, configuration and runtime directories all point into the temporary directory, so the
    // child writes nothing into the real user's files.
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    env.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // Runs in the child before exec: the kernel sends it SIGKILL when its parent dies, so a test
    // process that crashes leaves no tray process running.
    child.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    child.start(QStringLiteral(QO_TEST_CHILD), {QStringLiteral("tray")});
    ASSERT_TRUE(child.waitForStarted(30000));
  }

  // Uses the reader connection with a 25-second timeout and returns either the reply or an error
  // message; callers check the message type.
  QDBusMessage call(const QString& service, const QString& path, const QString& iface, const QString& method,
                    const QVariantList& args) {
    QDBusMessage m = QDBusMessage::createMethodCall(service, path, iface, method);
    m.setArguments(args);
    // Asynchronous, so this thread keeps serving the watcher meanwhile.
    QDBusPendingCall pending = reader.asyncCall(m, 25000);
    test::waitUntil([&] { return pending.isFinished(); });
    return pending.reply();
  }

  // The menu of the first registered item, as a panel reads it before showing it.
  MenuNode menu() {
    const QString item = watcher->items.value(0);
    // An item is recorded either as a bare bus name or as a bus name followed by a path.
    // ":1.7/Tray" splits into service ":1.7" and path "/Tray", while a bare name gets
    // /StatusNotifierItem.
    const qsizetype slash = item.indexOf(QLatin1Char('/'));
    const QString service = slash < 0 ? item : item.left(slash);
    const QString path = slash < 0 ? QStringLiteral("/StatusNotifierItem") : item.mid(slash);
    const QDBusMessage menuPath = call(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                       QStringLiteral("Get"),
                                       {QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Menu")});
    EXPECT_EQ(menuPath.type(), QDBusMessage::ReplyMessage) << menuPath.errorMessage().toStdString();
    const QString menuObject =
        qdbus_cast<QDBusObjectPath>(menuPath.arguments().value(0).value<QDBusVariant>().variant()).path();
    const QString dbusmenu = QStringLiteral("com.canonical.dbusmenu");
    // Root id 0 is announced before the layout is read, as a panel does when it opens the menu;
    // this reply is not checked.
    call(service, menuObject, dbusmenu, QStringLiteral("AboutToShow"), {0});
    // Parent 0, depth -1 for all levels, and an empty list to get every property. Argument 1 of
    // the reply is the layout, so a reply with fewer than two arguments gives an empty root.
    const QDBusMessage layout =
        call(service, menuObject, dbusmenu, QStringLiteral("GetLayout"), {0, -1, QStringList{}});
    EXPECT_EQ(layout.type(), QDBusMessage::ReplyMessage) << layout.errorMessage().toStdString();
    if (layout.arguments().size() < 2) return {};
    return readNode(layout.arguments().at(1).value<QDBusArgument>());
  }
};

TEST_F(TrayTest, RegistersWithThePanelAndExportsTheMenu) {
  // The panel is present before launch, so the item can register at start-up.
  ASSERT_TRUE(watcher->arrive());
  launch();
  ASSERT_TRUE(test::waitUntil([&] { return watcher->registrations > 0; })) << "no item registered";

  const MenuNode root = menu();
  QStringList entries;
  // Each top-level entry becomes one string, "---" for a separator and otherwise the label plus
  // one suffix per flag, so a single comparison checks order, labels and flags together.
  for (const MenuNode& n : root.children) {
    if (n.props.value(QStringLiteral("type")).toString() == QLatin1String("separator")) {
      entries << QStringLiteral("---");
      continue;
    }
    QString e = n.props.value(QStringLiteral("label")).toString();
    // An entry counts as hidden only when "visible" is present and false; an entry without that
    // property counts as shown.
    if (n.props.contains(QStringLiteral("visible")) && !n.props.value(QStringLiteral("visible")).toBool())
      e += QStringLiteral(" [hidden]");
    // A checkmark entry reads as on only when toggle-state is 1.
    if (n.props.value(QStringLiteral("toggle-type")).toString() == QLatin1String("checkmark"))
      e += n.props.value(QStringLiteral("toggle-state")).toInt() == 1 ? QStringLiteral(" [on]")
                                                                      : QStringLiteral(" [off]");
    if (n.props.contains(QStringLiteral("shortcut"))) e += QStringLiteral(" [key]");
    entries << e;
  }
  EXPECT_EQ(entries, (QStringList{
                         QStringLiteral("About Quorvane Orbel"),
                         QStringLiteral("Check for Updates…"),
                         QStringLiteral("---"),
                         QStringLiteral("Settings… [key]"),
                         QStringLiteral("Sync Lyrics… [hidden]"),
                         QStringLiteral("Open at Login [off]"),
                         QStringLiteral("Restore My Icon Tint [hidden]"),
                         QStringLiteral("Disable Lock Screen Overlay [off]"),
                         QStringLiteral("---"),
                         QStringLiteral("Copy Diagnostic Info"),
                         QStringLiteral("Report a Problem…"),
                         QStringLiteral("---"),
                         QStringLiteral("Uninstall Quorvane Orbel…"),
                         QStringLiteral("Quit Quorvane Orbel [key]"),
                     }));
}

// No panel at launch: nothing registers until one arrives; a panel that quits and comes
// back gets the item again. The application never stops answering meanwhile.
TEST_F(TrayTest, WaitsForAPanelAndFollowsOneThatComesBack) {
  // No arrive() call before launch, so the child starts with no panel on the bus.
  launch();
  ASSERT_TRUE(child.waitForReadyRead(60000));
  EXPECT_EQ(QString::fromLatin1(child.readLine()).trimmed(), QStringLiteral("ready"));
  // Half a second of event processing gives any early registration a chance to show up.
  test::spin(500);
  EXPECT_EQ(watcher->registrations, 0);

  ASSERT_TRUE(watcher->arrive());
  ASSERT_TRUE(test::waitUntil([&] { return watcher->registrations == 1; })) << "no item after the panel came";
  // 14 is the number of top-level entries listed in the first test.
  EXPECT_EQ(menu().children.size(), 14);

  // The count reaching 2 below shows that the item registered again with the returning watcher.
  watcher->leave();
  test::spin(300);
  ASSERT_TRUE(watcher->arrive());
  ASSERT_TRUE(test::waitUntil([&] { return watcher->registrations == 2; })) << "not registered again";
  EXPECT_EQ(menu().children.size(), 14);
  EXPECT_EQ(child.state(), QProcess::Running);
}

}  // namespace
}  // namespace qo
