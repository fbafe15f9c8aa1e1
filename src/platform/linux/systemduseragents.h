#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "platform/launchagents.h"

namespace qo {

// Login agents as systemd user units: <folder>/<identifier>.service, enabled by its
// link in graphical-session.target.wants. After every change the user manager is told
// to reload, asynchronously and without a shell; a missing or failing systemctl is
// ignored (the manager reads the files at the next login anyway).
class SystemdUserAgents final : public LaunchAgents {
 public:
  // Runs a program with its arguments as a list; must not wait for it.
  using Runner = std::function<void(const QString& program, const QStringList& arguments)>;

  // $XDG_CONFIG_HOME/systemd/user, and systemctl through QProcess.
  SystemdUserAgents();
  SystemdUserAgents(QString folder, Runner runner);

  static QString standardFolder();
  // Starts the program detached from the caller's work, killing it after 10 s.
  static void runAsync(const QString& program, const QStringList& arguments);

  const QString& folder() const { return folder_; }
  QString agentPath(const QString& identifier) const override;
  QString wantsLinkPath(const QString& identifier) const;
  bool install(const QString& identifier, const QString& executable) override;
  bool remove(const QString& identifier) override;
  // A transient service of the user's manager (systemd-run --user).
  void startJob(const QString& label, const QStringList& command, std::function<void(bool started)> done) override;

  // The arguments of systemd-run that start `command` as the transient service `unit`;
  // `restartAfterCrash` restarts it when a signal ends it. The manager expands "$" in a
  // command, so each is doubled.
  static QStringList transientJobArguments(const QString& unit, const QStringList& command, bool restartAfterCrash);
  // Runs systemd-run with those arguments and waits (at most 10 s); true when the job
  // started. For processes without an event loop of their own to return to.
  static bool startJobAndWait(const QString& unit, const QStringList& command);

  // The unit's text; nothing when the executable cannot be written into a unit.
  static std::optional<QString> unitText(const QString& executable);
  // The ExecStart= value that runs `executable` without arguments, quoted and escaped
  // for the unit file; nothing when that is impossible.
  static std::optional<QString> execStart(const QString& executable);

 private:
  void reload();

  QString folder_;
  Runner runner_;
};

}  // namespace qo
