#pragma once

namespace qo {

// Tints the system's tinted icons with the album colour; Linux has no such
// appearance, so it only keeps the remembered state consistent.
class IconTintMatcher {
 public:
  static IconTintMatcher& shared();
  void restore();
};

}  // namespace qo
