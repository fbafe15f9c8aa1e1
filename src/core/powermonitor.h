#pragma once

#include <QObject>

#include <functional>

#include "core/appstate.h"

namespace qo {

// Watches the power source and the power-saver profile.
class PowerMonitor : public QObject {
  Q_OBJECT

 public:
  explicit PowerMonitor(QObject* parent = nullptr);
  static PowerMonitor& shared();

  std::function<void()> onChange;
  void start();
  PowerLevel level() const;
};

}  // namespace qo
