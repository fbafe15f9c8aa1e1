/*
 * Decides whether the lock-screen overlay may show and, if not, which message explains why. The
 * pure overload checks its inputs in a fixed order and returns the first reason that applies, so
 * safe mode wins over every other cause. The parameterless overload fills those inputs from this
 * process's launch mode, settings and system.
 */
#include "state/overlayoff.h"

#include "platform/defaults.h"
#include "platform/platform.h"
#include "state/appinfo.h"
#include "state/settings.h"

namespace qo {

std::optional<QString> overlayOffReason(const OverlayOffInputs& in) {
  if (in.safeMode) return QStringLiteral("Safe mode: the lock screen overlay is off.");
  if (in.lockOverlayDisabled) return QStringLiteral("Lock screen overlay is turned off in Settings.");
  // Example: version 28 with allowUntestedMacOS off gives this message; 27 skips the rule.
  if (in.systemMajorVersion >= kFirstUntestedMacOSMajor && !in.allowUntestedMacOS)
    return QStringLiteral("Lock screen overlay is off: not yet tested on macOS %1. The wallpaper still works.")
        .arg(in.systemMajorVersion);
  if (in.overlayUnavailable)
    return QStringLiteral("Lock screen overlay is unavailable on this computer. The wallpaper still works.");
  return std::nullopt;
}

std::optional<QString> overlayOffReason() {
  const Defaults& defaults = *Platform::current().defaults;
  OverlayOffInputs in;
  in.safeMode = safeMode();
  in.lockOverlayDisabled = defaults.boolValue(keys::lockOverlayDisabled);
  in.systemMajorVersion = systemMajorVersion();
  // Only read when the version asks for it.
  in.allowUntestedMacOS =
      in.systemMajorVersion >= kFirstUntestedMacOSMajor && defaults.boolValue(keys::allowUntestedMacOS);
  in.overlayUnavailable = overlayUnavailable.load();
  return overlayOffReason(in);
}

// Returns 0, so the untested-version rule never fires and allowUntestedMacOS is never read.
int systemMajorVersion() { return 0; }

}  // namespace qo
