#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace qo {

// On-device translation between two languages (minimal identifiers, "es" → "en").
class Translator {
 public:
  enum class Availability {
    installed,    // translates now
    supported,    // translates after a one-time download
    unsupported,  // cannot translate this direction
  };

  virtual ~Translator() = default;

  // Safe from any thread; answers from what is on disk, without waiting on anything slow.
  virtual Availability status(const QString& source, const QString& target) const = 0;

  // Translates `lines` in one batch, one result per line in the same order. Blocks the
  // calling thread up to a time-out of its own, so never call it on the main thread.
  // None when the batch failed (the pair is not installed, the translator failed, hung
  // or answered with another number of lines).
  virtual std::optional<QStringList> translate(const QString& source, const QString& target,
                                               const QStringList& lines) const = 0;

  // Makes the direction available (the one-time download); the desktop may ask the user
  // first. Main thread only; returns at once. `done` runs on the main thread when it
  // has ended, with whether the direction is installed now; a refusal or any error is
  // simply false.
  virtual void prepare(const QString& source, const QString& target, std::function<void(bool installed)> done) = 0;
};

}  // namespace qo
