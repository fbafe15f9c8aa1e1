#include "platform/processes.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qo {

namespace {

std::optional<pid_t> holderOn(int fd) {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  if (::fcntl(fd, F_GETLK, &fl) != 0 || fl.l_type == F_UNLCK || fl.l_pid <= 0) return std::nullopt;
  if (fl.l_pid == ::getpid()) return std::nullopt;
  return fl.l_pid;
}

QString readLink(const QByteArray& path) {
  char buf[4096];
  const ssize_t n = ::readlink(path.constData(), buf, sizeof buf);
  if (n <= 0 || n >= ssize_t(sizeof buf)) return {};
  return QString::fromLocal8Bit(buf, int(n));
}

}  // namespace

InstanceLock::InstanceLock(QString path) : path_(std::move(path)) {}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

bool InstanceLock::open() {
  if (fd_ >= 0) return true;
  if (path_.isEmpty()) return false;
  QDir().mkpath(QFileInfo(path_).absolutePath());
  // Never through a link: whatever it points at is not ours to lock or write.
  fd_ = ::open(QFile::encodeName(path_).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  return fd_ >= 0;
}

bool InstanceLock::tryAcquire() {
  if (held_) return true;
  if (!open()) return false;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  if (::fcntl(fd_, F_SETLK, &fl) != 0) {
    busy_ = errno == EACCES || errno == EAGAIN;
    return false;
  }
  held_ = true;
  busy_ = false;
  // For people looking; the lock itself is what counts.
  const QByteArray text = QByteArray::number(qint64(::getpid())) + '\n';
  if (::ftruncate(fd_, 0) == 0) {
    [[maybe_unused]] const ssize_t n = ::pwrite(fd_, text.constData(), size_t(text.size()), 0);
  }
  return true;
}

std::optional<pid_t> InstanceLock::holder() {
  if (!open()) return std::nullopt;
  return holderOn(fd_);
}

std::optional<pid_t> lockFileHolder(const QString& path) {
  if (path.isEmpty()) return std::nullopt;
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  const auto pid = holderOn(fd);
  ::close(fd);
  return pid;
}

QString executableOf(pid_t pid) {
  if (pid <= 0) return {};
  QString exe = readLink("/proc/" + QByteArray::number(qint64(pid)) + "/exe");
  const QLatin1String deleted(" (deleted)");
  if (exe.endsWith(deleted)) exe.chop(deleted.size());
  return exe;
}

QString ownExecutable() { return executableOf(::getpid()); }

bool isCopyOf(pid_t pid, const QString& executable) {
  if (executable.isEmpty()) return false;
  const QString exe = executableOf(pid);
  return !exe.isEmpty() && exe == executable;
}

bool isOwnUsers(pid_t pid) {
  if (pid <= 0) return false;
  struct stat st {};
  const QByteArray dir = "/proc/" + QByteArray::number(qint64(pid));
  return ::stat(dir.constData(), &st) == 0 && st.st_uid == ::getuid();
}

bool terminateProcess(pid_t pid, const std::function<bool(pid_t)>& stillValid) {
  if (pid <= 0 || pid == ::getpid()) return false;
#if defined(SYS_pidfd_open) && defined(SYS_pidfd_send_signal)
  const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    bool sent = false;
    // The pidfd names the process that had the id when it was opened. While that
    // process lives its id cannot be reused, so a check that passes before the signal
    // reaches it was made on that very process; a process that ended meanwhile gets
    // no signal at all.
    if (stillValid(pid)) sent = ::syscall(SYS_pidfd_send_signal, pidfd, SIGTERM, nullptr, 0) == 0;
    ::close(pidfd);
    return sent;
  }
  if (errno != ENOSYS) return false;
#endif
  return stillValid(pid) && ::kill(pid, SIGTERM) == 0;
}

}  // namespace qo
