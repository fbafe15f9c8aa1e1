/*
 * Performs the last step of an update from the command line. parseSwapArguments turns five values
 * into a SwapRequest, and swapRefusal checks that the folders are bundles of this application,
 * laid out beside each other. runSwap waits for the old copy to release its lock and end, then
 * exchanges the staged and installed bundles. runSwapMode drives that sequence: it blocks
 * termination signals first, logs the outcome and relaunches from the installed path. runSwap
 * repeats the folder check itself, so it can also be called directly with injected rename and
 * exchange functions.
 */
#include "maintenance/bundleswap.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "base/log.h"
#include "base/numbers.h"
#include "maintenance/housekeeping.h"
#include "maintenance/updatebundle.h"
#include "platform/launchagents.h"
#include "platform/processes.h"

namespace qo {

namespace {

// lstat does not follow a symbolic link, so a link counts as present even when it points nowhere;
// in isFolder below, a link to a folder is likewise not a folder.
bool exists(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

bool isFolder(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

int systemRename(const QByteArray& from, const QByteArray& to) { return ::rename(from.constData(), to.constData()); }

// RENAME_EXCHANGE swaps both names in one step and needs both paths to exist.
int systemExchange(const QByteArray& a, const QByteArray& b) {
  return ::renameat2(AT_FDCWD, a.constData(), AT_FDCWD, b.constData(), RENAME_EXCHANGE);
}

// File systems without an atomic exchange say so with one of these.
bool exchangeUnsupported(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

QString clean(const QString& path) { return QDir::cleanPath(path); }

}  // namespace

// Every value but the pid must be absolute after cleaning, so an empty or relative path ends
// parsing.
std::optional<SwapRequest> parseSwapArguments(const QStringList& arguments) {
  if (arguments.size() != 5) return std::nullopt;
  const auto pid = num::parseInteger(arguments[0].toStdString());
  if (!pid || *pid <= 1) return std::nullopt;
  SwapRequest r;
  r.pid = *pid;
  r.lockPath = arguments[1];
  r.staged = clean(arguments[2]);
  r.installed = clean(arguments[3]);
  r.work = clean(arguments[4]);
  for (const QString& p : {r.lockPath, r.staged, r.installed, r.work})
    if (p.isEmpty() || !QDir::isAbsolutePath(p)) return std::nullopt;
  // The updater puts the work folder beside the bundle and the staged bundle inside it.
  if (QFileInfo(r.work).absolutePath() != QFileInfo(r.installed).absolutePath() || r.work == r.installed)
    return std::nullopt;
  // The slash stops a staged path equal to the work folder, or a sibling like work + "x", from
  // passing; with work /a/.QuorvaneOrbelUpdate-1, the staged /a/.QuorvaneOrbelUpdate-1/bundle
  // passes.
  if (!r.staged.startsWith(r.work + QLatin1Char('/'))) return std::nullopt;
  return r;
}

QString swapRefusal(const SwapRequest& r) {
  // A folder is ours only when it is a real folder, not a link, and its bundle info names the
  // request's identifier.
  auto ours = [&](const QString& folder) {
    const auto info = isFolder(folder) ? readBundleInfo(folder) : std::nullopt;
    return info && info->identifier == r.identifier;
  };
  // With nothing installed, the only accepted state is an interrupted swap whose old bundle waits
  // at previous().
  if (exists(r.installed)) {
    if (!ours(r.installed)) return QStringLiteral("%1 is not a bundle of %2").arg(r.installed, r.identifier);
  } else if (!ours(r.previous())) {
    return QStringLiteral("nothing of %1 is installed at %2").arg(r.identifier, r.installed);
  }
  if (!ours(r.staged)) return QStringLiteral("%1 is not a bundle of %2").arg(r.staged, r.identifier);
  // The beside check repeats the one in parsing, because a request built by hand reaches here
  // without it.
  if (!QFileInfo(r.work).fileName().startsWith(QLatin1String(kWorkFolderPrefix)) || !isFolder(r.work) ||
      QFileInfo(r.work).absolutePath() != QFileInfo(r.installed).absolutePath())
    return QStringLiteral("%1 is not an update folder beside %2").arg(r.work, r.installed);
  return {};
}

SwapOutcome runSwap(const SwapRequest& r, const SwapOptions& options) {
  if (!swapRefusal(r).isEmpty()) return SwapOutcome::refused;
  const auto rename = options.rename ? options.rename : systemRename;
  const auto exchange = options.exchange ? options.exchange : systemExchange;
  const QByteArray staged = QFile::encodeName(r.staged);
  const QByteArray installed = QFile::encodeName(r.installed);
  const QByteArray previous = QFile::encodeName(r.previous());
  // Resolved before waiting; empty when the executable is missing, and then only the lock decides
  // whether the old copy is gone.
  const QString oldExecutable = QFileInfo(r.installed + QLatin1Char('/') + r.executableName).canonicalFilePath();

  // The old copy holds the lock until it ends; its process is watched too, in case it
  // ran without a lock. Holding the lock keeps a new copy from starting mid-swap.
  InstanceLock lock(r.lockPath);
  // A busy lock means the old copy still runs. A lock that is taken, or one that cannot be taken
  // but is not busy, leaves the decision to whether the pid still runs the old executable.
  auto oldCopyGone = [&] {
    if (!lock.tryAcquire() && lock.busy()) return false;
    return oldExecutable.isEmpty() || !isCopyOf(pid_t(r.pid), oldExecutable);
  };
  // With the defaults, 30 / 0.2 gives 150 polls after the first check, about 30 seconds. A zero
  // poll interval divides by 0.001 instead, and a zero wait still allows one poll.
  const int polls = std::max(1, int(options.waitSeconds / std::max(0.001, options.pollSeconds)));
  bool gone = oldCopyGone();
  for (int i = 0; !gone && i < polls; ++i) {
    std::this_thread::sleep_for(std::chrono::duration<double>(options.pollSeconds));
    gone = oldCopyGone();
  }
  if (!gone) {
    removeTree(r.work);
    return SwapOutcome::oldCopyRunning;
  }

  SwapOutcome outcome = SwapOutcome::kept;
  // This case comes first: with nothing installed, the exchange branch below could not apply.
  if (!exists(r.installed) && isFolder(r.previous())) {
    // An earlier run stopped between its two renames: put the old bundle back.
    outcome = rename(previous, installed) == 0 ? SwapOutcome::restored : SwapOutcome::kept;
  } else if (isFolder(r.staged) && isFolder(r.installed)) {
    // After the exchange, the old bundle sits at the staged path inside the work folder. errno is
    // read right after a failed exchange, so an injected exchange must set it; any other error
    // leaves the outcome kept.
    if (exchange(staged, installed) == 0) {
      outcome = SwapOutcome::swapped;
    } else if (exchangeUnsupported(errno)) {
      // The fallback moves the old bundle to previous(), then the new one into place. If the
      // second rename fails, it moves the old one back.
      if (rename(installed, previous) == 0) {
        if (rename(staged, installed) == 0)
          outcome = SwapOutcome::swapped;
        else
          rename(previous, installed);
      }
    }
  }
  // The old bundle now lies inside the work folder (or the new one, when refused).
  if (exists(r.installed)) removeTree(r.work);
  return outcome;
}

int runSwapMode(const QStringList& arguments) {
  // Only a kill can stop the swap between its renames.
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) sigaddset(&set, s);
  // Blocked signals stay pending instead of ending the process; the mask covers this thread and
  // any thread it starts afterwards.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  const auto request = parseSwapArguments(arguments);
  if (!request) {
    systemLog(QStringLiteral("update swap: unusable arguments"));
    // Exit code 2 means nothing was changed, 1 that no update was installed, 0 that the new bundle
    // is in place.
    return 2;
  }
  SwapRequest r = *request;
  // This executable belongs to the installed bundle; its name is the one to start again.
  const QString self = ownExecutable();
  if (!self.isEmpty()) r.executableName = QFileInfo(self).fileName();
  r.identifier = ownBundleIdentifier();
  // Checked before the wait, so a foreign folder is never waited on or touched.
  if (const QString why = swapRefusal(r); !why.isEmpty()) {
    systemLog(QStringLiteral("update swap refused, nothing changed: ") + why);
    return 2;
  }

  std::fprintf(stderr, "QuorvaneOrbel: update swap: waiting for the running copy to quit\n");
  std::fflush(stderr);
  const SwapOutcome outcome = runSwap(r);
  switch (outcome) {
    case SwapOutcome::refused:
      // runSwap refuses only when the folders changed after the check above; the reason is
      // computed again for the log.
      systemLog(QStringLiteral("update swap refused, nothing changed: ") + swapRefusal(r));
      return 2;
    case SwapOutcome::swapped:
      systemLog(QStringLiteral("update installed at ") + r.installed);
      break;
    case SwapOutcome::kept:
      systemLog(QStringLiteral("update not installed: the bundle could not be swapped; the installed version stays"));
      break;
    case SwapOutcome::restored:
      systemLog(QStringLiteral("update not installed: an interrupted swap was undone; the installed version stays"));
      break;
    case SwapOutcome::oldCopyRunning:
      systemLog(QStringLiteral("update not installed: the running copy did not quit; the installed version stays"));
      return 1;
  }
  // Reached for swapped, kept and restored, so the application starts again whichever bundle is
  // installed.
  const QString executable = r.installed + QLatin1Char('/') + r.executableName;
  // The unit name carries this process's id, so each swap run starts its job under its own name.
  const QString unit = QStringLiteral("com.quorvane.orbel.relaunch-%1").arg(::getpid());
  if (!startJobAndWait(unit, {executable}))
    systemLog(QStringLiteral("update: could not start ") + executable);
  return outcome == SwapOutcome::swapped ? 0 : 1;
}

}  // namespace qo
