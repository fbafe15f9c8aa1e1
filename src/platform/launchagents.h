#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace qo {

// Per-user login agents: a job that starts an executable when the user logs in to the
// graphical session and starts it again after a crash (at most once every 10 s).
// Installing or removing one never starts or stops a running job.
class LaunchAgents {
 public:
  virtual ~LaunchAgents() = default;

  // The file that defines the agent of `identifier`; empty when the identifier is not
  // usable as a name.
  virtual QString agentPath(const QString& identifier) const = 0;
  // Writes the agent (replacing any earlier one) and enables it. False on failure.
  virtual bool install(const QString& identifier, const QString& executable) = 0;
  // Disables and deletes the agent; a missing agent is no failure.
  virtual bool remove(const QString& identifier) = 0;

  // Starts `command` (an absolute program path, then its arguments) at once as a
  // one-shot job named `label`, apart from the caller's own job so that it outlives
  // the caller; a job of that name still loaded is stopped first. A job ended by a
  // crash is started again. Returns at once; `done` runs later on the caller's thread
  // with whether the job started.
  virtual void startJob(const QString& label, const QStringList& command, std::function<void(bool started)> done) = 0;
};

// Whether `identifier` can name a job and its files: not empty, at most 200
// characters of letters, digits, '.', '_' and '-', not beginning with '.' and without
// "..", so it never reaches outside the folder it is joined to.
bool isValidIdentifier(const QString& identifier);

// Starts `command` at once as a one-shot job named `label`, as startJob() does, and
// waits (at most 10 s) until it has started; true when it did. For a process that has
// no event loop of its own to return to.
bool startJobAndWait(const QString& label, const QStringList& command);

}  // namespace qo
