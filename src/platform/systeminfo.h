#pragma once

#include <QString>

namespace qo {

// What the machine is, for the diagnostics. Each value is "?" when the system does
// not tell. Reads local system files only; any thread.
class SystemInfo {
 public:
  virtual ~SystemInfo() = default;
  // The computer's maker and model.
  virtual QString model() const = 0;
  // The processor's name.
  virtual QString processor() const = 0;
  // The operating system's name and version.
  virtual QString systemVersion() const = 0;
};

}  // namespace qo
