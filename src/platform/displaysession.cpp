/*
 * Decides, from the environment and the command line, whether to force the X11 toolkit platform
 * before the application starts.
 */
#include "platform/displaysession.h"

#include <cstdlib>
#include <cstring>

namespace qo {

namespace {
// True only when the variable exists and is not empty.
bool set(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}
}  // namespace

const char* toolkitPlatformFor(const DisplaySession& session) {
  // Forces xcb only when the user chose nothing and both Wayland and X are reachable. A Wayland
  // session without DISPLAY keeps the default.
  if (session.platformChosen || !session.wayland || !session.x11) return nullptr;
  return "xcb";
}

DisplaySession currentDisplaySession(int argc, char** argv) {
  DisplaySession s;
  s.platformChosen = set("QT_QPA_PLATFORM");
  for (int i = 1; i < argc && !s.platformChosen; ++i)
    s.platformChosen = std::strcmp(argv[i], "-platform") == 0 || std::strncmp(argv[i], "-platform=", 10) == 0;
  const char* type = std::getenv("XDG_SESSION_TYPE");
  s.wayland = set("WAYLAND_DISPLAY") || (type && std::strcmp(type, "wayland") == 0);
  s.x11 = set("DISPLAY");
  return s;
}

void chooseToolkitPlatform(int argc, char** argv) {
  if (const char* platform = toolkitPlatformFor(currentDisplaySession(argc, argv)))
    ::setenv("QT_QPA_PLATFORM", platform, 1);
}

}  // namespace qo
