#pragma once

#include "platform/module_loader.h"

namespace dsvalcpy::platform::windows {

// Modules through the system's loader (LoadLibraryExW, GetProcAddress); the executable's
// path from GetModuleFileNameW.
class WindowsModuleLoader final : public ModuleLoader {
 public:
  [[nodiscard]] std::string ExecutablePath() override;
  [[nodiscard]] void* Load(const std::string& path) override;
  [[nodiscard]] void* Find(void* module, const char* name) override;
};

}  // namespace dsvalcpy::platform::windows
