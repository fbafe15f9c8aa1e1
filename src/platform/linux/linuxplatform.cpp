/*
 * Builds the Linux Platform by filling each service slot with its Linux implementation. Each call
 * to makeLinux() creates a fresh set of objects and returns them by value inside the Platform.
 */
#include <QStandardPaths>

#include "buildconfig.h"
#include "platform/defaults.h"
#include "platform/linux/apertiumtranslator.h"
#include "platform/linux/cld2recognizer.h"
#include "platform/linux/ed25519signature.h"
#include "platform/linux/linuxiconappearance.h"
#include "platform/linux/linuxpowersource.h"
#include "platform/linux/linuxscreensleep.h"
#include "platform/linux/linuxsessionlock.h"
#include "platform/linux/linuxsysteminfo.h"
#include "platform/linux/linuxwindowserver.h"
#include "platform/linux/linuxworkspace.h"
#include "platform/linux/mprisbridge.h"
#include "platform/linux/packagekitinstaller.h"
#include "platform/linux/pulsetap.h"
#include "platform/linux/systemduseragents.h"
#include "platform/platform.h"

namespace qo {

Platform Platform::makeLinux() {
  Platform p;
  p.defaults = std::make_shared<Defaults>(Defaults::standardFolder());
  // The session lock is created on the user's session and system buses.
  p.sessionLock = LinuxSessionLock::makeDefault();
  p.windowServer = std::make_shared<LinuxWindowServer>();
  p.screenSleep = std::make_shared<LinuxScreenSleep>();
  p.powerSource = std::make_shared<LinuxPowerSource>();
  p.launchAgents = std::make_shared<SystemdUserAgents>();
  // A single MprisBridge object fills both the scriptHost and runningApps slots, so the two slots
  // share one object and its state.
  auto mpris = std::make_shared<MprisBridge>();
  p.scriptHost = mpris;
  p.runningApps = mpris;
  p.audioTap = std::make_shared<PulseTap>();
  // The update signature checker is built from the public key compiled in as QO_UPDATE_PUBLIC_KEY,
  // decoded from base64.
  p.codeSignature = std::make_shared<Ed25519Signature>(Ed25519Signature::fromBase64(QO_UPDATE_PUBLIC_KEY));
  p.workspace = std::make_shared<LinuxWorkspace>();
  p.systemInfo = std::make_shared<LinuxSystemInfo>();
  p.iconAppearance = std::make_shared<LinuxIconAppearance>();
  p.languageRecognizer = std::make_shared<Cld2Recognizer>();
  // The translator receives its own PackageKitInstaller instance, and no other slot of the
  // Platform holds that instance.
  p.translator = std::make_shared<ApertiumTranslator>(std::make_shared<PackageKitInstaller>());
  return p;
}

}  // namespace qo
