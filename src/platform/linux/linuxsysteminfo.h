#pragma once

#include <QString>

#include "platform/systeminfo.h"

namespace qo {

// Model from the firmware's DMI table (/sys/devices/virtual/dmi/id), processor from
// /proc/cpuinfo, system from os-release and the kernel's release. `root` prefixes
// every path, so tests read a fixture tree.
class LinuxSystemInfo final : public SystemInfo {
 public:
  explicit LinuxSystemInfo(QString root = QStringLiteral("/"));

  QString model() const override;
  QString processor() const override;
  QString systemVersion() const override;

 private:
  QString path(const QString& relative) const;
  QString root_;
};

}  // namespace qo
