#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The last step of an update, run by the installed executable in a hidden mode as a
// one-shot job after the application has quit: wait for the old copy to end, exchange
// the staged bundle with the installed one in a single rename, remove the old copy and
// start the application again.
namespace qo {

inline constexpr const char* kSwapModeFlag = "--update-swap";

struct SwapRequest {
  qint64 pid = 0;      // the copy that asked for the update
  QString lockPath;    // its single-instance lock
  QString staged;      // the new bundle, inside `work`
  QString installed;   // the bundle to replace
  QString work;        // the work folder beside it
  QString executableName = QStringLiteral("quorvane-orbel");
  QString identifier = QStringLiteral("com.quorvane.orbel");  // of both bundles

  // Where the old bundle waits while the two-rename fallback runs.
  QString previous() const { return work + QStringLiteral("/previous"); }
};

// The arguments that follow the flag: pid, lock, staged, installed, work. None when one
// is missing or malformed, or when the folders do not lie as the updater makes them.
std::optional<SwapRequest> parseSwapArguments(const QStringList& arguments);

// Why the folders are not an update of ours, or empty when they are: the work folder a
// real ".QuorvaneOrbelUpdate-*" folder beside the installed bundle, the staged and the
// installed folder (or, after an interrupted swap, the old one in the work folder) real
// folders whose bundle.json names `identifier`. The arguments come from a command line;
// they must not turn the swap into a removal of a stranger's folder.
QString swapRefusal(const SwapRequest& request);

enum class SwapOutcome {
  refused,           // the folders are not an update of ours; nothing was touched
  swapped,           // the new bundle is installed
  kept,              // the swap was refused; the installed bundle is unchanged
  restored,          // an interrupted swap was undone; the old bundle is back
  oldCopyRunning,    // the old copy did not quit in time; nothing was changed
};

struct SwapOptions {
  double waitSeconds = 30;
  double pollSeconds = 0.2;
  // rename(2) and renameat2(RENAME_EXCHANGE); tests hand file systems that refuse.
  std::function<int(const QByteArray& from, const QByteArray& to)> rename;
  std::function<int(const QByteArray& a, const QByteArray& b)> exchange;  // -1 with errno on failure
};

// Checks the folders, waits for the old copy (its lock free and its process gone), then
// swaps. Every way out but `refused` and `oldCopyRunning` leaves a bundle at
// `installed` and removes the work folder.
SwapOutcome runSwap(const SwapRequest& request, const SwapOptions& options = {});

// The hidden mode: everything after the executable's name. Swaps, logs the outcome,
// and starts the application from the installed bundle unless the old copy still runs.
int runSwapMode(const QStringList& arguments);

}  // namespace qo
