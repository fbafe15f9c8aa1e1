#pragma once

namespace qo {

// What the environment says about the graphical session, before the toolkit starts.
struct DisplaySession {
  bool platformChosen = false;  // by QT_QPA_PLATFORM or -platform: the user's word wins
  bool wayland = false;         // a Wayland compositor runs the session
  bool x11 = false;             // an X server (XWayland under a compositor) is reachable
};

// The toolkit platform the process must run on, or null to keep the toolkit's own
// choice. On a Wayland session the toolkit would make the wallpaper an ordinary
// window over everything; through XWayland it keeps the X11 hints every compositor's
// window manager honours.
const char* toolkitPlatformFor(const DisplaySession& session);

DisplaySession currentDisplaySession(int argc, char** argv);

// Sets QT_QPA_PLATFORM when the session asks for it; call before the application object.
void chooseToolkitPlatform(int argc, char** argv);

}  // namespace qo
