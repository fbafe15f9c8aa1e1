#pragma once

#include <QString>

#include <functional>

namespace qo {

// Installs one system package by name, asking the desktop for authorisation on the
// way. Main thread only.
class PackageInstaller {
 public:
  virtual ~PackageInstaller() = default;
  // Returns at once; `done` runs later on the main thread, true when the package was
  // installed. Refusals, errors and a missing service are false.
  virtual void install(const QString& package, std::function<void(bool installed)> done) = 0;
};

}  // namespace qo
