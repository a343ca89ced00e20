#pragma once

#include "platform/module_loader.h"

namespace dsvalcpy::platform::posix {

// Modules through the dynamic loader (dlopen, dlsym); the executable's path from
// /proc/self/exe.
class PosixModuleLoader final : public ModuleLoader {
 public:
  [[nodiscard]] std::string ExecutablePath() override;
  [[nodiscard]] void* Load(const std::string& path) override;
  [[nodiscard]] void* Find(void* module, const char* name) override;
};

}  // namespace dsvalcpy::platform::posix
