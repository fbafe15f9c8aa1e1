#pragma once

#include <functional>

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

// A broken display connection (a logout, the X server or XWayland ending) makes the
// toolkit end the process through exit() from inside its event handling, and Xlib from
// whichever thread meets it first, while render threads still draw with what exit()
// tears down. After this call such an end runs `end` once on the main thread, before
// anything is destroyed, logs why, and ends the process with status 1 without running a
// static destructor; Xlib no longer ends the process itself. Main thread, once the
// application object exists.
void endCleanlyWhenDisplayBreaks(std::function<void()> end);
// A display connection of the process's own (a wallpaper surface's) broke: the process
// ends as above, from the main thread's event loop. Any thread.
void displayConnectionBroke(const char* which);

}  // namespace qo
