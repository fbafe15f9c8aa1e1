#include <QStandardPaths>

#include "platform/defaults.h"
#include "platform/linux/pulsetap.h"
#include "platform/platform.h"

namespace qo {

Platform Platform::makeLinux() {
  Platform p;
  p.defaults = std::make_shared<Defaults>(Defaults::standardFolder());
  p.audioTap = std::make_shared<PulseTap>();
  return p;
}

}  // namespace qo
