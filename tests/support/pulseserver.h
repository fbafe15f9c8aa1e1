#pragma once

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocalSocket>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qo::test {

// Makes a child that `process` starts die with the thread that starts it, however that
// ends (a SIGKILL included), so no server or player outlives its test.
inline void dieWithParent(QProcess& process) {
  const pid_t parent = ::getpid();
  process.setChildProcessModifier([parent] {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(1);  // the parent died before the line above
  });
}

// A ramp whose every sample names its frame: frame i of n holds (i + 1) / (2 n).
inline std::vector<float> ramp(int n) {
  std::vector<float> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = static_cast<float>((i + 1) / (2.0 * n));
  return v;
}

// The frames of a ramp of n frames that a capture received, in order of arrival
// (silence left out). The sink may be called on any thread.
class RampRecorder {
 public:
  explicit RampRecorder(int n) : n_(n) {}
  int length() const { return n_; }
  std::function<void(const float*, std::size_t, int)> sink() {
    return [this](const float* data, std::size_t samples, int channels) {
      std::lock_guard lock(mutex_);
      for (std::size_t i = 0; i < samples; i += static_cast<std::size_t>(channels))
        if (data[i] != 0.f) frames_.push_back(std::lround(data[i] * 2.0 * n_) - 1);
    };
  }
  std::vector<long> frames() {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  // The frames so far, forgotten here.
  std::vector<long> take() {
    std::lock_guard lock(mutex_);
    std::vector<long> out;
    out.swap(frames_);
    return out;
  }

 private:
  const int n_;
  std::mutex mutex_;
  std::vector<long> frames_;
};

// A PulseAudio server of the test's own: a null sink and a native socket in a
// temporary folder, with a home of its own. Killed when the object goes, and when the
// thread that made it ends (keep it on the test's main thread).
class PrivatePulseServer {
 public:
  PrivatePulseServer() {
    const QString exe = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (exe.isEmpty()) {
      reason_ = QStringLiteral("pulseaudio is not installed");
      return;
    }
    if (!dir_.isValid()) {
      reason_ = QStringLiteral("no temporary folder");
      return;
    }
    const QString root = dir_.path();
    for (const char* sub : {"home", "run", "config"}) QDir(root).mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(root + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    socket_ = root + QStringLiteral("/native");
    QFile conf(root + QStringLiteral("/server.pa"));
    if (!conf.open(QIODevice::WriteOnly)) {
      reason_ = QStringLiteral("cannot write the server script");
      return;
    }
    // Float sinks: what a player plays comes back from a monitor bit for bit.
    conf.write("load-module module-null-sink sink_name=qo_test rate=48000 format=float32le\n");
    conf.write("load-module module-null-sink sink_name=qo_other rate=48000 format=float32le\n");
    conf.write("set-default-sink qo_test\n");
    // An idle null sink sleeps in two-second blocks and starts a new stream only when it
    // wakes; a silent low-latency stream keeps each awake, as a sound card's sink is.
    conf.write("load-module module-null-source source_name=qo_silence rate=48000\n");
    // (Suspending and resuming ends the first sleep, begun before the stream came.)
    for (const QByteArray sink : {"qo_test", "qo_other"})
      conf.write("load-module module-loopback source=qo_silence sink=" + sink +
                 " latency_msec=20 source_dont_move=true sink_dont_move=true\n"
                 "suspend-sink " + sink + " 1\nsuspend-sink " + sink + " 0\n");
    conf.write(QByteArray("load-module module-native-protocol-unix auth-anonymous=1 socket=") + socket_.toUtf8() +
               "\n");
    conf.close();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/run"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    env.remove(QStringLiteral("PULSE_SERVER"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    server_.setProcessEnvironment(env);
    dieWithParent(server_);
    server_.setProcessChannelMode(QProcess::MergedChannels);
    server_.start(exe, {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--system=no"),
                        QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disallow-exit=yes"),
                        QStringLiteral("--disable-shm=yes"), QStringLiteral("--use-pid-file=no"),
                        QStringLiteral("--log-target=stderr"), QStringLiteral("-F"), conf.fileName()});
    if (!server_.waitForStarted(30000)) {
      reason_ = QStringLiteral("pulseaudio did not start: ") + server_.errorString();
      return;
    }
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 30000) {  // a busy machine can take seconds to start the server
      if (server_.state() != QProcess::Running) break;
      QLocalSocket probe;
      probe.connectToServer(socket_);
      if (probe.waitForConnected(100)) {
        ok_ = true;
        return;
      }
      QThread::msleep(30);
    }
    server_.kill();
    server_.waitForFinished(2000);
    reason_ =
        QStringLiteral("pulseaudio did not come up: ") + QString::fromLocal8Bit(server_.readAll()).trimmed().right(400);
  }

  PrivatePulseServer(const PrivatePulseServer&) = delete;
  PrivatePulseServer& operator=(const PrivatePulseServer&) = delete;

  ~PrivatePulseServer() {
    players_.clear();
    stop();
  }

  bool ok() const { return ok_; }
  qint64 processId() const { return server_.processId(); }
  QString reason() const { return reason_; }
  std::string address() const { return "unix:" + socket_.toStdString(); }

  void stop() {
    if (server_.state() != QProcess::NotRunning) {
      server_.kill();
      server_.waitForFinished(3000);
    }
  }

  // Runs pactl against the server; true when it succeeded.
  bool pactl(const QStringList& args) { return pactlOutput(args).has_value(); }

  // What pactl printed; none when it failed.
  std::optional<QByteArray> pactlOutput(const QStringList& args) {
    QProcess p;
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(QStringLiteral("pactl"),
            QStringList{QStringLiteral("--server=") + QString::fromStdString(address())} + args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return std::nullopt;
    return p.readAllStandardOutput();
  }

  // How many recording streams of `application` (its application.name) read the
  // monitor of `sink`; -1 when the server could not be asked.
  int recordingsOn(const QString& sink, const QString& application) {
    const auto sources = pactlOutput({QStringLiteral("-f"), QStringLiteral("json"), QStringLiteral("list"),
                                      QStringLiteral("sources"), QStringLiteral("short")});
    const auto outputs = pactlOutput(
        {QStringLiteral("-f"), QStringLiteral("json"), QStringLiteral("list"), QStringLiteral("source-outputs")});
    if (!sources || !outputs) return -1;
    qint64 monitor = -1;
    for (const QJsonValue& v : QJsonDocument::fromJson(*sources).array())
      if (v[QStringLiteral("name")].toString() == sink + QStringLiteral(".monitor"))
        monitor = v[QStringLiteral("index")].toInteger();
    int n = 0;
    for (const QJsonValue& v : QJsonDocument::fromJson(*outputs).array())
      if (v[QStringLiteral("source")].toInteger() == monitor &&
          v[QStringLiteral("properties")][QStringLiteral("application.name")].toString() == application)
        ++n;
    return n;
  }

  // Plays a stereo sine through pacat as a fake player carrying these stream
  // properties ("application.process.binary=spotify", ...). The player is killed with
  // the server at the latest.
  QProcess* play(double hz, double amplitude, double seconds, const QStringList& properties) {
    std::vector<float> mono(static_cast<size_t>(48000 * seconds));
    for (size_t i = 0; i < mono.size(); ++i)
      mono[i] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / 48000.0));
    return playSamples(mono, properties);
  }

  // Plays these 48 kHz samples on both channels through pacat, as play() does.
  QProcess* playSamples(const std::vector<float>& mono, const QStringList& properties) {
    QByteArray data(static_cast<qsizetype>(mono.size() * 2 * sizeof(float)), Qt::Uninitialized);
    auto* f = reinterpret_cast<float*>(data.data());
    for (size_t i = 0; i < mono.size(); ++i) f[2 * i] = f[2 * i + 1] = mono[i];
    QFile raw(dir_.path() + QStringLiteral("/tone-%1.raw").arg(players_.size()));
    if (!raw.open(QIODevice::WriteOnly) || raw.write(data) != data.size()) return nullptr;
    raw.close();

    std::unique_ptr<QProcess, Killer> p(new QProcess());
    QStringList args{QStringLiteral("--server=") + QString::fromStdString(address()),
                     QStringLiteral("--playback"),
                     QStringLiteral("--raw"),
                     QStringLiteral("--format=float32le"),
                     QStringLiteral("--rate=48000"),
                     QStringLiteral("--channels=2"),
                     QStringLiteral("--latency-msec=30")};
    for (const QString& prop : properties) args << QStringLiteral("--property=") + prop;
    args << raw.fileName();
    p->setStandardOutputFile(QProcess::nullDevice());
    p->setStandardErrorFile(QProcess::nullDevice());
    dieWithParent(*p);
    p->start(QStringLiteral("pacat"), args);
    if (!p->waitForStarted(30000)) return nullptr;
    players_.push_back(std::move(p));
    return players_.back().get();
  }

 private:
  struct Killer {
    void operator()(QProcess* p) const {
      if (p->state() != QProcess::NotRunning) {
        p->kill();
        p->waitForFinished(2000);
      }
      delete p;
    }
  };

  QTemporaryDir dir_;
  QString socket_;
  QProcess server_;
  QString reason_;
  bool ok_ = false;
  std::vector<std::unique_ptr<QProcess, Killer>> players_;
};

}  // namespace qo::test
