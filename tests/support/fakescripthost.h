/*
 * Answers scripts from a table the test fills, keyed by the script's source text, with `respond`
 * for sources not in it. The table, the record of executed scripts, the create count and the
 * probed bundle ids share one mutex, so worker threads and the test can use them at once.
 * FakeRunningApps reports as running exactly the bundle ids placed in its set.
 */
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <mutex>

#include "platform/runningapps.h"
#include "platform/scripthost.h"

namespace qo::test {

// A script host that answers from the test's table. Scripts run on the caller's
// thread; the table and the record are guarded.
class FakeScriptHost final : public ScriptHost {
  Q_OBJECT

 public:
  class FakeScript final : public Script {
   public:
    explicit FakeScript(QString s) : source(std::move(s)) {}
    QString source;
  };

  std::unique_ptr<Script> create(const QString& source) override {
    std::lock_guard lock(mutex);
    ++creates;
    // The count rises before failCreate is asked, so failed creates are counted too.
    if (failCreate && failCreate(source)) return nullptr;
    return std::make_unique<FakeScript>(source);
  }
  int compile(Script&) override { return 0; }
  Result execute(Script& script) override {
    const QString source = static_cast<FakeScript&>(script).source;
    std::function<Result(const QString&)> fn;
    {
      std::lock_guard lock(mutex);
      executed << source;
      auto it = results.find(source);
      // A fixed result wins over respond; the source is recorded either way.
      if (it != results.end()) return it->second;
      fn = respond;
    }
    // respond is copied under the lock and called outside it, so it may call back into this host,
    // such as setResult, without blocking on the mutex.
    return fn ? fn(source) : Result{};
  }
  int permissionToControl(const QString& bundleId, int) override {
    std::lock_guard lock(mutex);
    probed << bundleId;
    // Every probe is recorded and answered with `permission`, whatever its second argument.
    return permission;
  }
  void startObserving() override { observing = true; }

  void setResult(const QString& source, std::optional<QString> text, int error = 0) {
    std::lock_guard lock(mutex);
    Result r;
    r.text = text;
    // With text the data is its UTF-8 bytes; with no text both stay unset and only the error
    // number remains. A later call for the same source replaces the entry.
    if (text) r.data = text->toUtf8();
    r.errorNumber = error;
    results[source] = r;
  }
  void setData(const QString& source, const QByteArray& data) {
    std::lock_guard lock(mutex);
    Result r;
    r.data = data;
    // Gives the source raw data with no text and no error number.
    results[source] = r;
  }
  QStringList executedScripts() {
    std::lock_guard lock(mutex);
    return executed;
  }
  // Counts exact matches only, from a copy taken under the lock.
  int countExecuted(const QString& source) { return executedScripts().count(source); }
  int createCount() {
    std::lock_guard lock(mutex);
    return creates;
  }
  void post(const QString& name) { emit notification(name); }

  std::mutex mutex;
  std::map<QString, Result> results;
  std::function<Result(const QString&)> respond;     // for sources without a fixed result
  std::function<bool(const QString&)> failCreate;    // true: no script object
  QStringList executed;
  int creates = 0;
  bool observing = false;
  int permission = 0;  // what permissionToControl answers
  QStringList probed;
};

class FakeRunningApps final : public RunningApps {
 public:
  bool isRunning(const QString& bundleId) const override { return running.contains(bundleId); }
  QSet<QString> running;
};

}  // namespace qo::test
