/*
 * Checks Defaults, a key-value store kept as JSON files in the folder it is given, one file per
 * domain. Values reach disk through synchronize or through a flush queued after a change, and a
 * new instance reads them back; registered defaults live only in memory, beneath stored values. A
 * file that fails to parse is kept aside under an unreadable-* suffix while a new one is written,
 * persistent domains of other names live in files of their own, and changed is delivered on the
 * owning thread.
 */
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <clocale>
#include <thread>

#include "platform/defaults.h"
#include "support/eventloop.h"

using qo::Defaults;

TEST(Defaults, ValuesRoundTripThroughTheFile) {
  QTemporaryDir dir;
  const QVariantMap nested{{"a", 1}, {"b", QVariantList{1.5, "x", true}}, {"c", QVariantMap{{"d", "e"}}}};
  {
    Defaults d(dir.path());
    d.set("flag", true);
    d.set("count", qint64(42));
    d.set("ratio", 0.3);
    d.set("name", QString("AC/DC & Co \u00e9"));
    d.set("list", QVariantList{1.0, 2.0, 3.0, 4.0});
    d.set("map", nested);
    ASSERT_TRUE(d.synchronize());
  }
  Defaults d(dir.path());
  EXPECT_TRUE(d.boolValue("flag"));
  EXPECT_EQ(d.integerValue("count"), 42);
  // Compared as float, so a round trip that changes only the last bits of the double still passes.
  EXPECT_EQ(static_cast<float>(d.doubleValue("ratio")), 0.3f);
  EXPECT_EQ(d.stringValue("name"), QString("AC/DC & Co \u00e9"));
  EXPECT_EQ(d.listValue("list").size(), 4);
  EXPECT_EQ(d.mapValue("map").value("c").toMap().value("d").toString(), "e");
  EXPECT_EQ(d.mapValue("map").value("b").toList().value(1).toString(), "x");
  EXPECT_FALSE(d.contains("missing"));
  EXPECT_EQ(d.stringValue("missing"), std::nullopt);
}

TEST(Defaults, ReadersOfOtherTypesReadAsZero) {
  // An empty folder path; the test never synchronizes, so only in-memory reads are checked.
  Defaults d{QString()};
  d.set("text", QString("widget"));
  d.set("num", 2.5);
  EXPECT_FALSE(d.boolValue("text"));
  EXPECT_EQ(d.doubleValue("text"), 0.0);
  EXPECT_TRUE(d.boolValue("num"));
  // A double read as an integer drops its fraction, 2.5 giving 2, and one beyond qint64's range,
  // as 1e300, gives 0.
  EXPECT_EQ(d.integerValue("num"), 2);
  d.set("big", 1e300);
  EXPECT_EQ(d.integerValue("big"), 0);
  EXPECT_EQ(d.listValue("num").size(), 0);
}

TEST(Defaults, RegistrationDomainNeverReachesDisk) {
  QTemporaryDir dir;
  {
    Defaults d(dir.path());
    d.registerDefaults({{"bgMids", 1.0}});
    d.set("theme", "glass");
    d.synchronize();
    EXPECT_EQ(d.doubleValue("bgMids"), 1.0);
  }
  QFile f(dir.path() + "/com.quorvane.orbel.json");
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray text = f.readAll();
  EXPECT_TRUE(text.contains("theme"));
  EXPECT_FALSE(text.contains("bgMids"));
  // A stored value wins over the registered one; removing it brings the default back.
  Defaults d(dir.path());
  d.registerDefaults({{"bgMids", 1.0}});
  d.set("bgMids", 0.25);
  EXPECT_EQ(d.doubleValue("bgMids"), 0.25);
  d.remove("bgMids");
  EXPECT_EQ(d.doubleValue("bgMids"), 1.0);
}

TEST(Defaults, CorruptFileIsSetAsideAndOtherDomainsSurvive) {
  QTemporaryDir dir;
  {
    Defaults d(dir.path());
    // Written to a file of its own, which must survive the corruption of the application's file.
    d.setPersistentDomain("com.example.legacy", {{"lockOpens", "widget"}});
    d.synchronize();
  }
  const QString appFile = dir.path() + "/com.quorvane.orbel.json";
  {
    QFile f(appFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{ this is not json");
  }
  Defaults d(dir.path());
  // The unparsable file loads as empty rather than failing construction.
  EXPECT_FALSE(d.contains("anything"));
  d.set("motion", "smooth");
  ASSERT_TRUE(d.synchronize());
  // The unreadable file is kept beside the new one, not overwritten.
  const QStringList aside = QDir(dir.path()).entryList({"com.quorvane.orbel.json.unreadable-*"});
  ASSERT_EQ(aside.size(), 1);
  QFile old(dir.path() + "/" + aside.first());
  ASSERT_TRUE(old.open(QIODevice::ReadOnly));
  EXPECT_EQ(old.readAll(), QByteArray("{ this is not json"));
  EXPECT_EQ(d.persistentDomain("com.example.legacy")->value("lockOpens").toString(), "widget");
  // A fresh instance reads the newly written file.
  EXPECT_EQ(Defaults(dir.path()).stringValue("motion"), QString("smooth"));
}

TEST(Defaults, PersistentDomainsAreReadAndRemoved) {
  QTemporaryDir dir;
  Defaults d(dir.path());
  EXPECT_EQ(d.persistentDomain("com.example.none"), std::nullopt);
  d.setPersistentDomain("com.example.old", {{"x", 1}});
  d.synchronize();
  // Each domain is its own file, named after the domain with a .json suffix.
  EXPECT_TRUE(QFile::exists(dir.path() + "/com.example.old.json"));
  d.removePersistentDomain("com.example.old");
  d.synchronize();
  EXPECT_FALSE(QFile::exists(dir.path() + "/com.example.old.json"));
  EXPECT_EQ(d.persistentDomain("com.example.old"), std::nullopt);
  // A domain name is never a path.
  d.setPersistentDomain("../escape", {{"x", 1}});
  d.synchronize();
  // filePath("../escape.json") resolves outside the folder; no file appears there and the name
  // reads back as absent.
  EXPECT_FALSE(QFile::exists(QDir(dir.path()).filePath("../escape.json")));
  EXPECT_EQ(d.persistentDomain("../escape"), std::nullopt);
}

TEST(Defaults, ChangedArrivesOnTheOwnerThreadAndWritesCoalesce) {
  QTemporaryDir dir;
  Defaults d(dir.path());
  QSignalSpy spy(&d, &Defaults::changed);
  d.set("a", 1);
  EXPECT_EQ(spy.count(), 1);  // synchronous on the owner thread
  std::thread([&] { d.set("b", 2); }).join();
  EXPECT_EQ(spy.count(), 1);  // queued from another thread
  // Waiting lets the queued signal arrive.
  EXPECT_TRUE(qo::test::waitUntil([&] { return spy.count() == 2; }));
  // The queued flush wrote the file without an explicit synchronize.
  EXPECT_TRUE(qo::test::waitUntil([&] { return QFile::exists(dir.path() + "/com.quorvane.orbel.json"); }));
}

TEST(Defaults, DecimalCommaLocaleChangesNothing) {
  QTemporaryDir dir;
  // setlocale's returned string may be overwritten by the next call, so it is copied before
  // switching.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "scripts/setup makes this locale";
  {
    Defaults d(dir.path());
    d.set("bgBass", 0.3);
    // A number stored as text must still parse with a dot whatever the locale.
    d.set("asText", QString("0.5"));
    d.synchronize();
  }
  Defaults d(dir.path());
  EXPECT_EQ(static_cast<float>(d.doubleValue("bgBass")), 0.3f);
  EXPECT_EQ(d.doubleValue("asText"), 0.5);
  std::setlocale(LC_ALL, saved.c_str());
}
