/*
 * Keeps the process's Platform in one function-local static, made on first use with only a
 * defaults store; install() replaces it wholesale.
 */
#include "platform/platform.h"

#include "platform/defaults.h"

namespace qo {

namespace {
Platform& storage() {
  static Platform p = [] {
    Platform q;
    q.defaults = std::make_shared<Defaults>(QString());
    return q;
  }();
  return p;
}
}  // namespace

Platform& Platform::current() { return storage(); }

void Platform::install(Platform platform) { storage() = std::move(platform); }

}  // namespace qo
