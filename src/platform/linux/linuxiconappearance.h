#pragma once

#include "platform/iconappearance.h"

namespace qo {

// Linux desktops have no tinted icon style whose colour an application may set.
class LinuxIconAppearance final : public IconAppearance {
 public:
  bool available() const override { return false; }
  std::unique_ptr<Configuration> fetchCurrent() override { return nullptr; }
  std::optional<QString> appearanceTheme() const override { return std::nullopt; }
};

}  // namespace qo
