#pragma once

#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/translator.h"

namespace qo::test {

// A translator whose pairs and answers the test sets. A batch answers each line with
// `answer(line)` (by default the line upper-cased with a marker); `fail` fails every
// batch; `hold` keeps batches waiting until `release`. Thread-safe like the real one.
class FakeTranslator final : public Translator {
 public:
  void setStatus(const QString& source, const QString& target, Availability a) {
    std::lock_guard lock(mutex_);
    pairs_[{source, target}] = a;
  }

  Availability status(const QString& source, const QString& target) const override {
    std::lock_guard lock(mutex_);
    return pairs_.value({source, target}, Availability::unsupported);
  }

  std::optional<QStringList> translate(const QString& source, const QString& target,
                                       const QStringList& lines) const override {
    std::unique_lock lock(mutex_);
    batches.append({source + u'>' + target, lines});
    started_.notify_all();
    released_.wait(lock, [this] { return !held_; });
    if (fail || pairs_.value({source, target}) != Availability::installed) return std::nullopt;
    QStringList out;
    for (const QString& line : lines) out << (answer ? answer(line) : QStringLiteral("[") + line.toUpper() + u']');
    return out;
  }

  void prepare(const QString& source, const QString& target, std::function<void(bool)> done) override {
    prepared.append(source + u'>' + target);
    const bool ok = installOnPrepare;
    if (ok) setStatus(source, target, Availability::installed);
    QTimer::singleShot(0, [done, ok] { done(ok); });
  }

  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    released_.notify_all();
  }
  // Waits (off the event loop) until `n` batches have started.
  bool waitForBatches(qsizetype n, int timeoutMs = 30000) {
    std::unique_lock lock(mutex_);
    return started_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return batches.size() >= n; });
  }
  qsizetype batchCount() const {
    std::lock_guard lock(mutex_);
    return batches.size();
  }

  std::atomic<bool> fail{false};
  bool installOnPrepare = true;
  std::function<QString(const QString&)> answer;  // set before use
  mutable QVector<QPair<QString, QStringList>> batches;  // "es>en" and the lines
  QStringList prepared;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable started_;
  mutable std::condition_variable released_;
  QMap<QPair<QString, QString>, Availability> pairs_;
  bool held_ = false;
};

}  // namespace qo::test
