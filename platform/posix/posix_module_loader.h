#pragma once

#include "platform/module_loader.h"

namespace dsvalcpy::platform::posix {

// Modules through the dynamic loader (dlopen, dlsym); the executable's path from
// /proc/self/exe.
class PosixModuleLoader final : public ModuleLoader {
 public:
  std::string ExecutablePath() override;
  void* Load(const std::string& path) override;
  void* Find(void* module, const char* name) override;
};

}  // namespace dsvalcpy::platform::posix
