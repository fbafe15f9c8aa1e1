#pragma once

#include <QString>

#include <optional>

namespace qo {

// What decides whether the lock-screen overlay may show.
struct OverlayOffInputs {
  bool safeMode = false;
  bool lockOverlayDisabled = false;  // the "lockOverlayDisabled" setting
  int systemMajorVersion = 0;        // of macOS; 0 on any other system
  bool allowUntestedMacOS = false;   // the "allowUntestedMacOS" setting
  bool overlayUnavailable = false;
};

// First macOS major version the overlay has not been tested on.
inline constexpr int kFirstUntestedMacOSMajor = 28;

// Why the lock-screen overlay is off, or nothing when it may show.
std::optional<QString> overlayOffReason(const OverlayOffInputs& in);

// The same for this process: its launch flags, settings and system.
std::optional<QString> overlayOffReason();

// The major version of macOS the process runs on; 0 on other systems, where the
// untested-version rule has nothing to check.
int systemMajorVersion();

}  // namespace qo
