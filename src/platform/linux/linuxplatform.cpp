#include <QStandardPaths>

#include "platform/defaults.h"
#include "platform/platform.h"

namespace qo {

Platform Platform::makeLinux() {
  Platform p;
  p.defaults = std::make_shared<Defaults>(Defaults::standardFolder());
  return p;
}

}  // namespace qo
