#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace qo {

// Runs the fixed scripts spoken to the music apps and delivers the apps' playback
// notifications. Scripts run on the caller's thread (the player's script queue), each
// bounded by the host's time-out; the main thread never runs one.
class ScriptHost : public QObject {
  Q_OBJECT

 public:
  // Error numbers a run can report.
  static constexpr int errSyntax = -2740;            // a script the host cannot compile
  static constexpr int errAppNotRunning = -600;      // the app is gone or never answered
  static constexpr int errTimedOut = -1712;          // the app did not answer in time
  static constexpr int errNoSuchObject = -1728;      // e.g. no current track
  static constexpr int errAutomationRefused = -1743;  // the system refuses control of the app

  // One created script; what it holds is the host's business.
  class Script {
   public:
    virtual ~Script() = default;
  };

  struct Result {
    std::optional<QString> text;  // the result's string value; none when it has none
    QByteArray data;              // the result's raw bytes
    int errorNumber = 0;          // 0: the run had no error
  };

  using QObject::QObject;
  ~ScriptHost() override = default;

  // Makes a script object from its source; null when none can be made. Any thread.
  virtual std::unique_ptr<Script> create(const QString& source) = 0;
  // Compiles it; the error number, 0 on success. Any thread.
  virtual int compile(Script& script) = 0;
  // Runs it (compiling first when needed). Any thread but the main thread.
  virtual Result execute(Script& script) = 0;

  // Asks, without prompting anyone, whether this application may control the app of
  // `bundleId`, waiting at most `timeoutMs`: 0 when it may, errAutomationRefused when
  // the system refuses, errAppNotRunning when the app is not there, errTimedOut when
  // nothing answered in time, another number for anything else. Any thread but the
  // main thread.
  virtual int permissionToControl(const QString& bundleId, int timeoutMs) = 0;

  // Main thread: starts delivering `notification`. Never waits on the apps.
  virtual void startObserving() = 0;

 signals:
  // A music app announced a playback change, by the app's notification name. Main thread.
  void notification(const QString& name);
};

}  // namespace qo
