#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <sys/types.h>

namespace qo {

// The single-instance lock of one identifier: a file that the running copy keeps
// locked for its whole life. The kernel drops the lock when the holder ends, so a
// file left behind by a crash is no obstacle, and the holder the kernel names is
// always a live process.
class InstanceLock {
 public:
  explicit InstanceLock(QString path);
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  const QString& path() const { return path_; }
  // Takes the lock without waiting (creating the file and its folder when missing) and
  // writes the own process id into it. True when this process holds it.
  bool tryAcquire();
  bool held() const { return held_; }
  // The last attempt failed because another process holds the lock.
  bool busy() const { return busy_; }
  // The process that holds the lock, unless it is this one or nobody.
  std::optional<pid_t> holder();

 private:
  bool open();

  QString path_;
  int fd_ = -1;
  bool held_ = false;
  bool busy_ = false;
};

// The holder of a lock file this process does not use itself; the file is only read,
// never created.
std::optional<pid_t> lockFileHolder(const QString& path);

// The executable a process runs (an executable replaced since it started still counts
// under its path); empty when unknown or not readable.
QString executableOf(pid_t pid);
// The running process's own executable.
QString ownExecutable();

// Whether `pid` runs `executable`.
bool isCopyOf(pid_t pid, const QString& executable);
// Whether `pid` belongs to this process's user.
bool isOwnUsers(pid_t pid);

// Sends SIGTERM to `pid` when `stillValid(pid)` holds. The process is pinned first
// (a pidfd), so the check and the signal reach the same process even if it ends in
// between and its id is reused. True when the signal went out.
bool terminateProcess(pid_t pid, const std::function<bool(pid_t)>& stillValid);

}  // namespace qo
