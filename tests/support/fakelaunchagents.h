#pragma once

#include <QList>
#include <QMap>
#include <QStringList>
#include <QTimer>

#include <memory>

#include "platform/launchagents.h"

namespace qo::test {

// Stands in for the user's service manager where none runs: agents are remembered,
// jobs recorded and reported started (unless `jobsFail`) from the event loop.
class FakeLaunchAgents final : public LaunchAgents {
 public:
  struct Job {
    QString label;
    QStringList command;
  };

  QString agentPath(const QString& identifier) const override { return QStringLiteral("/agents/") + identifier; }
  bool install(const QString& identifier, const QString& executable) override {
    agents[identifier] = executable;
    return true;
  }
  bool remove(const QString& identifier) override {
    removed << identifier;
    agents.remove(identifier);
    return true;
  }
  void startJob(const QString& label, const QStringList& command, std::function<void(bool)> done) override {
    jobs << Job{label, command};
    const bool ok = !jobsFail;
    ++*unanswered_;
    QTimer::singleShot(0, [done, ok, unanswered = unanswered_] {
      done(ok);
      --*unanswered;
    });
  }
  // Jobs whose start (or failure to start) has not been reported and handled yet.
  int unanswered() const { return *unanswered_; }

  QMap<QString, QString> agents;
  QStringList removed;
  QList<Job> jobs;
  bool jobsFail = false;

 private:
  std::shared_ptr<int> unanswered_ = std::make_shared<int>(0);
};

}  // namespace qo::test
