/*
 * Translates lines by running the apertium program on an installed mode, chosen from a fixed table
 * of language directions. find maps a pair of identifiers to a table entry, and status and
 * translate check that the entry's mode file exists. prepare installs the entry's package when the
 * mode file is missing. Each translate call runs one child in its own process group, recorded in a
 * shared set so that stopRunningBatches or the end of the process can kill every running batch.
 */
#include "platform/linux/apertiumtranslator.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <csignal>
#include <mutex>
#include <set>
#include <unistd.h>

#include "base/languages.h"
#include "platform/linux/packageinstaller.h"

namespace qo {

const std::vector<ApertiumTranslator::Direction>& ApertiumTranslator::directions() {
  // Mode names as Debian 12's pair packages install them; each direction once, in its
  // plain form (no regional, orthographic or debugging variants).
  static const std::vector<Direction> table{
      {"af", "nl", "afr-nld", "apertium-afr-nld"},       {"nl", "af", "nld-afr", "apertium-afr-nld"},
      {"an", "ca", "arg-cat", "apertium-arg-cat"},       {"ca", "an", "cat-arg", "apertium-arg-cat"},
      {"be", "ru", "bel-rus", "apertium-bel-rus"},       {"ru", "be", "rus-bel", "apertium-bel-rus"},
      {"br", "fr", "br-fr", "apertium-br-fr"},           {"ca", "it", "cat-ita", "apertium-cat-ita"},
      {"it", "ca", "ita-cat", "apertium-cat-ita"},       {"ca", "sc", "cat-srd", "apertium-cat-srd"},
      {"da", "nn", "dan-nno", "apertium-dan-nor"},       {"da", "nb", "dan-nob", "apertium-dan-nor"},
      {"nn", "da", "nno-dan", "apertium-dan-nor"},       {"nb", "da", "nob-dan", "apertium-dan-nor"},
      {"en", "gl", "en-gl", "apertium-en-gl"},           {"gl", "en", "gl-en", "apertium-en-gl"},
      {"ca", "en", "cat-eng", "apertium-eng-cat"},       {"en", "ca", "eng-cat", "apertium-eng-cat"},
      {"en", "es", "eng-spa", "apertium-eng-spa"},       {"es", "en", "spa-eng", "apertium-eng-spa"},
      {"ca", "eo", "ca-eo", "apertium-eo-ca"},           {"en", "eo", "en-eo", "apertium-eo-en"},
      {"eo", "en", "eo-en", "apertium-eo-en"},           {"es", "eo", "es-eo", "apertium-eo-es"},
      {"fr", "eo", "fr-eo", "apertium-eo-fr"},           {"es", "gl", "es-gl", "apertium-es-gl"},
      {"gl", "es", "gl-es", "apertium-es-gl"},           {"es", "pt", "es-pt", "apertium-es-pt"},
      {"pt", "es", "pt-es", "apertium-es-pt"},           {"ro", "es", "ro-es", "apertium-es-ro"},
      {"eu", "en", "eu-en", "apertium-eu-en"},           {"eu", "es", "eu-es", "apertium-eu-es"},
      {"es", "fr", "es-fr", "apertium-fr-es"},           {"fr", "es", "fr-es", "apertium-fr-es"},
      {"ca", "fr", "cat-fra", "apertium-fra-cat"},       {"fr", "ca", "fra-cat", "apertium-fra-cat"},
      {"fr", "frp", "fra-frp", "apertium-fra-frp"},      {"frp", "fr", "frp-fra", "apertium-fra-frp"},
      {"hr", "en", "hbs-eng", "apertium-hbs-eng"},       {"sr", "en", "hbs-eng", "apertium-hbs-eng"},
      {"bs", "en", "hbs-eng", "apertium-hbs-eng"},       {"en", "hr", "eng-hbs_HR", "apertium-hbs-eng"},
      {"en", "sr", "eng-hbs_SR", "apertium-hbs-eng"},    {"en", "bs", "eng-hbs_BS", "apertium-hbs-eng"},
      {"hr", "mk", "hbs-mkd", "apertium-hbs-mkd"},       {"sr", "mk", "hbs-mkd", "apertium-hbs-mkd"},
      {"bs", "mk", "hbs-mkd", "apertium-hbs-mkd"},       {"mk", "hr", "mkd-hbs_HR", "apertium-hbs-mkd"},
      {"mk", "sr", "mkd-hbs_SR", "apertium-hbs-mkd"},    {"mk", "bs", "mkd-hbs_BS", "apertium-hbs-mkd"},
      {"hr", "sl", "hbs-slv", "apertium-hbs-slv"},       {"sr", "sl", "hbs-slv", "apertium-hbs-slv"},
      {"bs", "sl", "hbs-slv", "apertium-hbs-slv"},       {"sl", "hr", "slv-hbs_HR", "apertium-hbs-slv"},
      {"sl", "sr", "slv-hbs_SR", "apertium-hbs-slv"},    {"sl", "bs", "slv-hbs_BS", "apertium-hbs-slv"},
      {"id", "ms", "ind-zlm", "apertium-ind-zlm"},       {"ms", "id", "zlm-ind", "apertium-ind-zlm"},
      {"is", "en", "isl-eng", "apertium-isl-eng"},       {"is", "sv", "isl-swe", "apertium-isl-swe"},
      {"sv", "is", "swe-isl", "apertium-isl-swe"},       {"bg", "mk", "bul-mkd", "apertium-mkd-bul"},
      {"mk", "bg", "mkd-bul", "apertium-mkd-bul"},       {"mk", "en", "mkd-eng", "apertium-mkd-eng"},
      {"nn", "nb", "nno-nob", "apertium-nno-nob"},       {"nb", "nn", "nob-nno", "apertium-nno-nob"},
      {"ca", "oc", "ca-oc", "apertium-oc-ca"},           {"oc", "ca", "oc-ca", "apertium-oc-ca"},
      {"es", "oc", "es-oc", "apertium-oc-es"},           {"oc", "es", "oc-es", "apertium-oc-es"},
      {"fr", "oc", "fra-oci", "apertium-oci-fra"},       {"oc", "fr", "oci-fra", "apertium-oci-fra"},
      {"pl", "szl", "pol-szl", "apertium-pol-szl"},      {"szl", "pl", "szl-pol", "apertium-pol-szl"},
      {"ca", "pt", "cat-por", "apertium-por-cat"},       {"pt", "ca", "por-cat", "apertium-por-cat"},
      {"gl", "pt", "gl-pt", "apertium-pt-gl"},           {"pt", "gl", "pt-gl", "apertium-pt-gl"},
      {"ru", "uk", "rus-ukr", "apertium-rus-ukr"},       {"uk", "ru", "ukr-rus", "apertium-rus-ukr"},
      {"an", "es", "arg-spa", "apertium-spa-arg"},       {"es", "an", "spa-arg", "apertium-spa-arg"},
      {"es", "ast", "spa-ast", "apertium-spa-ast"},      {"ca", "es", "cat-spa", "apertium-spa-cat"},
      {"es", "ca", "spa-cat", "apertium-spa-cat"},       {"it", "es", "ita-spa", "apertium-spa-ita"},
      {"es", "it", "spa-ita", "apertium-spa-ita"},       {"it", "sc", "ita-srd", "apertium-srd-ita"},
      {"da", "sv", "dan-swe", "apertium-swe-dan"},       {"sv", "da", "swe-dan", "apertium-swe-dan"},
      {"nn", "sv", "nno-swe", "apertium-swe-nor"},       {"nb", "sv", "nob-swe", "apertium-swe-nor"},
      {"sv", "nn", "swe-nno", "apertium-swe-nor"},       {"sv", "nb", "swe-nob", "apertium-swe-nor"},
      {"hi", "ur", "hin-urd", "apertium-urd-hin"},       {"ur", "hi", "urd-hin", "apertium-urd-hin"},
  };
  // Built once and never changed, so entries can be returned by pointer. Several directions share
  // a mode: hr, sr and bs to en all run "hbs-eng".
  return table;
}

// Both identifiers are reduced through minimalLanguageIdentifier and languageCodeOf before
// comparison. An empty result on either side finds nothing, and otherwise the first matching entry
// wins.
const ApertiumTranslator::Direction* ApertiumTranslator::find(const QString& source, const QString& target) {
  const QString s = languageCodeOf(minimalLanguageIdentifier(source));
  const QString t = languageCodeOf(minimalLanguageIdentifier(target));
  if (s.isEmpty() || t.isEmpty()) return nullptr;
  for (const Direction& d : directions())
    if (s == QLatin1String(d.source) && t == QLatin1String(d.target)) return &d;
  return nullptr;
}

ApertiumTranslator::ApertiumTranslator(std::shared_ptr<PackageInstaller> installer)
    : ApertiumTranslator(Options{}, std::move(installer)) {}

ApertiumTranslator::ApertiumTranslator(Options options, std::shared_ptr<PackageInstaller> installer)
    : options_(std::move(options)), installer_(std::move(installer)) {}

ApertiumTranslator::~ApertiumTranslator() = default;

namespace {

// A direction counts as installed when <dataDir>/modes/<mode>.mode is a readable file.
bool modeInstalled(const QString& dataDir, const char* mode) {
  const QFileInfo file(dataDir + QStringLiteral("/modes/") + QLatin1String(mode) + QStringLiteral(".mode"));
  return file.isFile() && file.isReadable();
}

// One line of input stays one line: every character the translator might take for the
// end of a line becomes a space.
QByteArray asOneLine(QString line) {
  // For example, "a\r\nb" becomes "a  b". Each input line then yields exactly one output line,
  // which translate checks by count.
  for (QChar& c : line) {
    const char16_t u = c.unicode();
    if ((u >= 0x0A && u <= 0x0D) || u == 0 || u == 0x85 || u == 0x2028 || u == 0x2029) c = u' ';
  }
  return line.toUtf8();
}

// The process groups of the running batches. Never destroyed: a worker may still
// leave it while the process ends.
struct Running {
  std::mutex mutex;
  // Leader pids, which are also group ids because each child calls setpgid(0, 0) before running.
  std::set<pid_t> groups;
  bool closed = false;  // the process is ending

  void killAll() {
    std::lock_guard lock(mutex);
    // The negative pid sends SIGKILL to the whole group, so the pipeline the mode starts dies with
    // it.
    for (pid_t g : groups) ::kill(-g, SIGKILL);
  }
};

Running& running() {
  static Running* r = new Running;
  return *r;
}

// Destroyed as the process ends, before the thread pools that wait for their workers.
struct StopAtExit {
  // Marks the state closed before killing, so no batch can start after the kill.
  ~StopAtExit() {
    {
      std::lock_guard lock(running().mutex);
      running().closed = true;
    }
    running().killAll();
  }
};

}  // namespace

// Kills the running batches without closing, so later translate calls still start new ones.
void ApertiumTranslator::stopRunningBatches() { running().killAll(); }

int ApertiumTranslator::runningBatches() {
  std::lock_guard lock(running().mutex);
  return int(running().groups.size());
}

bool ApertiumTranslator::installed(const Direction& d) const { return modeInstalled(options_.dataDir, d.mode); }

// Unknown pair: unsupported; known pair without its mode file: supported; mode file present:
// installed.
Translator::Availability ApertiumTranslator::status(const QString& source, const QString& target) const {
  const Direction* d = find(source, target);
  if (!d) return Availability::unsupported;
  return installed(*d) ? Availability::installed : Availability::supported;
}

std::optional<QStringList> ApertiumTranslator::translate(const QString& source, const QString& target,
                                                         const QStringList& lines) const {
  const Direction* d = find(source, target);
  if (!d || !installed(*d)) return std::nullopt;
  // Empty input returns an empty list without starting a process.
  if (lines.isEmpty()) return QStringList{};

  QByteArray input;
  for (const QString& line : lines) {
    input += asOneLine(line);
    input += '\n';
  }

  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Gives the child a UTF-8 locale, matching the UTF-8 bytes written to it.
  env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
  process.setProcessEnvironment(env);
  // A group of its own, so a time-out ends the whole pipeline the mode starts.
  process.setChildProcessModifier([] { ::setpgid(0, 0); });
  process.setProgram(options_.program);
  process.setArguments({QStringLiteral("-d"), options_.dataDir, QStringLiteral("-u"), QStringLiteral("-f"),
                        QStringLiteral("line"), QLatin1String(d->mode)});
  static StopAtExit stopAtExit;
  // Started and registered under the lock, so a stop never misses a batch.
  std::unique_lock lock(running().mutex);
  // Once the process is ending, no new batch starts. The lock is held across start and the wait of
  // up to 5 s, so other batches wait to register meanwhile.
  if (running().closed) return std::nullopt;
  process.start();
  if (!process.waitForStarted(5000)) return std::nullopt;
  const pid_t pid = pid_t(process.processId());
  // Only a real pid is registered; the lock is released on every return above.
  if (pid > 0) running().groups.insert(pid);
  lock.unlock();
  // Erases the group on every return path from here on: success, time-out or failure.
  struct Unregister {
    pid_t pid;
    ~Unregister() {
      std::lock_guard lock(running().mutex);
      running().groups.erase(pid);
    }
  } unregister{pid};
  process.write(input);
  // Closing the write side ends the input, so the child can finish.
  process.closeWriteChannel();

  const qint64 limit = qint64(options_.baseTimeoutMs) + qint64(options_.perLineMs) * lines.size();
  QDeadlineTimer deadline(limit);
  QByteArray output;
  // Waits at most 1 s at a time and collects output after each wait, stopping when the child exits
  // or the deadline passes.
  while (process.state() != QProcess::NotRunning) {
    if (deadline.hasExpired()) break;
    process.waitForFinished(int(std::min<qint64>(deadline.remainingTime(), 1000)));
    output += process.readAllStandardOutput();
  }
  // Still running after the deadline: the group is killed, the child is reaped, and there is no
  // result.
  if (process.state() != QProcess::NotRunning) {
    // Not yet reaped, so the group is still ours.
    if (pid > 0) ::kill(-pid, SIGKILL);
    process.waitForFinished(5000);
    return std::nullopt;
  }
  output += process.readAllStandardOutput();
  // A crash or a nonzero exit code gives no result.
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return std::nullopt;

  // Drops the final newline so that splitting gives one entry per input line: "a\nb\n" becomes
  // ["a", "b"].
  if (output.endsWith('\n')) output.chop(1);
  QStringList out = QString::fromUtf8(output).split(u'\n');
  // A different count means the lines cannot be matched to their inputs, so there is no result.
  if (out.size() != lines.size()) return std::nullopt;
  return out;
}

void ApertiumTranslator::prepare(const QString& source, const QString& target, std::function<void(bool)> done) {
  const Direction* d = find(source, target);
  // Immediate answers are posted to the event loop, so done never runs before prepare returns. A
  // null done is skipped.
  auto finish = [done](bool ok) {
    if (done) QTimer::singleShot(0, [done, ok] { done(ok); });
  };
  if (!d) return finish(false);
  if (installed(*d)) return finish(true);
  if (!installer_) return finish(false);
  // The package name is the table's, never anything read from outside.
  const char* mode = d->mode;
  // The installer's own result is ignored. Success means the mode file is present afterwards, and
  // the mode pointer stays valid because it points into the static table.
  installer_->install(QLatin1String(d->package), [dataDir = options_.dataDir, mode, done](bool) {
    if (done) done(modeInstalled(dataDir, mode));
  });
}

}  // namespace qo
