#pragma once

#include <QString>

namespace qo {

// Which applications run, by bundle identifier.
class RunningApps {
 public:
  virtual ~RunningApps() = default;
  // Main thread; answers from what the host already knows and never waits.
  virtual bool isRunning(const QString& bundleId) const = 0;
};

}  // namespace qo
