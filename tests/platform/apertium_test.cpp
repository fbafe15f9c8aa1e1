/*
 * Checks ApertiumTranslator's direction table and find lookup, how status reads mode files in a
 * data folder, translation by apertium and by shell scripts run as its program, stopping running
 * batches, and prepare handing packages to a PackageInstaller. ModeDir owns a temporary data
 * folder with a modes subfolder, where tests write .mode files and an executable script passed as
 * the program option. RecordingInstaller writes its mode into that same ModeDir when an install
 * succeeds, so status reports installed afterwards. Only TranslatesASpanishLyricToEnglish uses the
 * default program and data folder, so it needs the pair installed on the machine.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <thread>

#include "platform/linux/apertiumtranslator.h"
#include "platform/linux/packageinstaller.h"
#include "support/eventloop.h"
#include "support/qstringprinter.h"

namespace qo {
namespace {

using Availability = Translator::Availability;

const QString kSystemModes = "/usr/share/apertium";

// The pair packages' modes in a folder of the test's.
class ModeDir {
 public:
  // add() writes into modes/, and opening a file for writing does not create missing folders, so
  // without this every add() would fail its assertion.
  ModeDir() { QDir(dir.path()).mkpath("modes"); }
  QString path() const { return dir.path(); }
  // gtest's ASSERT macros only work in functions returning void, which is why this one returns
  // nothing.
  void add(const QString& mode, const QByteArray& content = "cat\n") {
    QFile f(dir.path() + "/modes/" + mode + ".mode");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
  }
  // A stand-in for the `apertium` program.
  QString program(const QByteArray& script) {
    // The file name is fixed, so each call overwrites the previous script; this function returns a
    // value, hence EXPECT rather than ASSERT.
    const QString path = dir.path() + "/fake-apertium";
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\n" + script);
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
  }
  QTemporaryDir dir;
};

// Records the packages asked for; installs by writing the mode the test names.
class RecordingInstaller final : public PackageInstaller {
 public:
  // Records the package and writes the mode at once when the install is to succeed and a folder is
  // set, then answers through a zero-delay timer so done runs from the event loop after install
  // returns; ok is copied into the lambda so a later change to the field cannot alter a pending
  // answer.
  void install(const QString& package, std::function<void(bool)> done) override {
    packages << package;
    if (ok && dir) dir->add(mode);
    QTimer::singleShot(0, [done, ok = ok] { done(ok); });
  }
  QStringList packages;
  bool ok = true;
  ModeDir* dir = nullptr;
  QString mode;
};

// Builds a "source>target" key per row, so es and en give "es>en", and fails on any key seen
// twice.
TEST(Apertium, TableHoldsEachDirectionOnceAndMatchesByLanguageCode) {
  QSet<QString> seen;
  for (const auto& d : ApertiumTranslator::directions()) {
    const QString key = QString(d.source) + '>' + d.target;
    EXPECT_FALSE(seen.contains(key)) << key.toStdString();
    seen.insert(key);
    EXPECT_TRUE(QString(d.package).startsWith("apertium-"));
  }
  EXPECT_STREQ(ApertiumTranslator::find("es", "en")->mode, "spa-eng");
  EXPECT_STREQ(ApertiumTranslator::find("pt-BR", "es")->mode, "pt-es");
  EXPECT_STREQ(ApertiumTranslator::find("en", "sr-Latn")->mode, "eng-hbs_SR");
  EXPECT_STREQ(ApertiumTranslator::find("no", "da")->mode, "nob-dan");
  // One-way pairs: Basque and Breton translate out, never in.
  EXPECT_NE(ApertiumTranslator::find("eu", "en"), nullptr);
  EXPECT_EQ(ApertiumTranslator::find("en", "eu"), nullptr);
  EXPECT_EQ(ApertiumTranslator::find("fr", "br"), nullptr);
  EXPECT_EQ(ApertiumTranslator::find("ko", "en"), nullptr);
  EXPECT_EQ(ApertiumTranslator::find("", "en"), nullptr);
}

TEST(Apertium, StatusFollowsTheModesOnDisk) {
  ModeDir modes;
  modes.add("spa-eng");
  ApertiumTranslator t({.dataDir = modes.path()}, nullptr);
  EXPECT_EQ(t.status("es", "en"), Availability::installed);
  EXPECT_EQ(t.status("en", "es"), Availability::supported);  // same package, its mode is missing
  EXPECT_EQ(t.status("es", "pt"), Availability::supported);
  EXPECT_EQ(t.status("ko", "en"), Availability::unsupported);
  EXPECT_EQ(t.status("es", "es"), Availability::unsupported);
}

// The real Apertium with the English-Spanish pair that setup installs.
TEST(Apertium, TranslatesASpanishLyricToEnglish) {
  ApertiumTranslator t(nullptr);
  ASSERT_EQ(t.status("es", "en"), Availability::installed) << "scripts/setup installs apertium-eng-spa";
  // The third line carries a made-up word, the fourth only characters that Apertium's stream
  // format gives meaning to, the fifth a line break inside one entry.
  const QStringList lyric = {
      "Bailando bajo la luna", "Te quiero mucho", "La noche es nuestra, xyzzq", "^ $ [ ] \\ @ * #",
      "El corazón\nno miente",
  };
  const auto out = t.translate("es", "en", lyric);
  ASSERT_TRUE(out);
  ASSERT_EQ(out->size(), lyric.size());
  EXPECT_EQ((*out)[0], "Dancing under the moon");
  EXPECT_TRUE((*out)[1].contains("want", Qt::CaseInsensitive)) << (*out)[1].toStdString();
  EXPECT_EQ((*out)[2], "The night is ours, xyzzq");  // the unknown word stays, unmarked
  EXPECT_EQ((*out)[3], "^ $ [ ] \\ @ * #");
  EXPECT_TRUE((*out)[4].startsWith("The heart"));  // a line break inside a line keeps one line
  // No output keeps the asterisk Apertium puts before unknown words.
  for (const QString& line : *out) EXPECT_FALSE(line.contains("*xyzzq")) << line.toStdString();
  EXPECT_EQ(t.translate("es", "en", {}), QStringList{});
}

// Each script misbehaves in one way and translate must give nullopt; sending two lines makes the
// short and long answers measurable, one line and three against two sent.
TEST(Apertium, FailingTranslatorsFailTheBatch) {
  ModeDir modes;
  modes.add("spa-eng");
  // The hanging script writes its background child's pid here, so the test can check afterwards
  // that the child did not outlive the batch.
  const QString pidFile = modes.path() + "/child.pid";
  struct Case {
    const char* name;
    QByteArray script;
  };
  const Case cases[] = {
      {"hangs with a child", "sleep 600 & echo $! > " + pidFile.toUtf8() + "\nwait\n"},
      {"crashes", "kill -SEGV $$\n"},
      {"exits with an error", "cat >/dev/null; echo nope; exit 3\n"},
      {"answers one line short", "head -n 1\n"},
      {"answers one line more", "cat; echo extra\n"},
  };
  // The time-out leaves a busy machine time to start the hanging pipeline's child.
  for (const Case& c : cases) {
    // modes.program rewrites the same file each round, so each translator runs only its own case's
    // script.
    ApertiumTranslator t({.program = modes.program(c.script), .dataDir = modes.path(), .baseTimeoutMs = 5000,
                          .perLineMs = 0},
                         nullptr);
    EXPECT_EQ(t.translate("es", "en", {"uno dos tres", "cuatro cinco"}), std::nullopt) << c.name;
  }
  // The hung pipeline's child went with it.
  QFile pid(pidFile);
  ASSERT_TRUE(pid.open(QIODevice::ReadOnly));
  const int child = pid.readAll().trimmed().toInt();
  ASSERT_GT(child, 0);
  // Gone, or a zombie waiting for whoever adopted it.
  auto gone = [child] {
    if (::kill(child, 0) != 0) return true;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(child));
    // In /proc/<pid>/stat the state letter follows the closing parenthesis of the command name, so
    // ") Z " marks a zombie.
    return stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z ");
  };
  EXPECT_TRUE(test::waitUntil(gone));

  // A stand-in that works, to show the cases above fail for their own reasons.
  ApertiumTranslator ok({.program = modes.program("cat\n"), .dataDir = modes.path()}, nullptr);
  EXPECT_EQ(ok.translate("es", "en", {"a", "b"}), (QStringList{"a", "b"}));

  ApertiumTranslator missing({.program = modes.path() + "/no-such-program", .dataDir = modes.path()}, nullptr);
  EXPECT_EQ(missing.translate("es", "en", {"a", "b"}), std::nullopt);
}

TEST(Apertium, RunningBatchesCanBeStopped) {
  ModeDir modes;
  modes.add("spa-eng");
  // The ten-minute time-out leaves stopRunningBatches as the only way this batch can end within
  // the test.
  ApertiumTranslator t({.program = modes.program("sleep 600\n"), .dataDir = modes.path(), .baseTimeoutMs = 600000},
                       nullptr);
  std::optional<QStringList> result = QStringList{"unset"};
  std::thread worker([&] { result = t.translate("es", "en", {"uno dos tres", "cuatro"}); });
  // Waiting for the count to reach 1 keeps the stop from running before the batch is registered;
  // started is asserted only after join, because an assertion failing earlier would destroy a
  // joinable thread and terminate the program.
  const bool started = test::waitUntil([] { return ApertiumTranslator::runningBatches() == 1; });
  ApertiumTranslator::stopRunningBatches();
  worker.join();
  ASSERT_TRUE(started);
  EXPECT_EQ(result, std::nullopt);
  EXPECT_EQ(ApertiumTranslator::runningBatches(), 0);
}

TEST(Apertium, BrokenModeFileFailsTheBatch) {
  ModeDir modes;
  // Status only checks that a mode file exists, so this counts as installed; running it fails
  // because the data files it names are not there, and the second mode is not valid shell.
  modes.add("spa-eng", "lt-proc '/nonexistent/spa-eng.automorf.bin' | apertium-tagger -g $2 '/nonexistent.prob'\n");
  modes.add("eng-spa", "this is not a pipeline ((\n");
  ApertiumTranslator t({.dataDir = modes.path(), .baseTimeoutMs = 20000}, nullptr);
  EXPECT_EQ(t.status("es", "en"), Availability::installed);
  EXPECT_EQ(t.translate("es", "en", {"hola amigo", "adiós"}), std::nullopt);
  EXPECT_EQ(t.translate("en", "es", {"hello friend", "goodbye"}), std::nullopt);
}

TEST(Apertium, PrepareInstallsTheTablesPackage) {
  ModeDir modes;
  auto installer = std::make_shared<RecordingInstaller>();
  installer->dir = &modes;
  installer->mode = "es-pt";
  // prepare maps es to pt-BR onto the apertium-es-pt package; the installer's write of the es-pt
  // mode is what makes status report installed afterwards.
  ApertiumTranslator t({.dataDir = modes.path()}, installer);

  std::optional<bool> result;
  t.prepare("es", "pt-BR", [&](bool ok) { result = ok; });
  EXPECT_EQ(result, std::nullopt);  // never before prepare returns
  ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
  EXPECT_TRUE(*result);
  EXPECT_EQ(installer->packages, QStringList{"apertium-es-pt"});
  EXPECT_EQ(t.status("es", "pt"), Availability::installed);

  // Installed already: nothing to do. Unsupported: nothing asked. Refused: false.
  result.reset();
  // Already installed: succeeds without asking the installer, as the final package list shows.
  t.prepare("es", "pt", [&](bool ok) { result = ok; });
  ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
  EXPECT_TRUE(*result);
  result.reset();
  t.prepare("ko", "en", [&](bool ok) { result = ok; });
  ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
  EXPECT_FALSE(*result);
  installer->ok = false;
  result.reset();
  t.prepare("fr", "es", [&](bool ok) { result = ok; });
  ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }));
  EXPECT_FALSE(*result);
  EXPECT_EQ(installer->packages, (QStringList{"apertium-es-pt", "apertium-fr-es"}));
}

}  // namespace
}  // namespace qo
