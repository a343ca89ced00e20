#pragma once

#include <string>

namespace dsvalcpy::platform {

// Code loaded at run time: the command's own modules, found beside its executable.
class ModuleLoader {
 public:
  virtual ~ModuleLoader() = default;

  // The path of the running executable, with no symbolic links in it; empty when the
  // system cannot say.
  [[nodiscard]] virtual std::string ExecutablePath() = 0;

  // Loads the module at `path` (a path with a folder: no search along any list of
  // folders), for as long as the process runs. A handle on it, or null when it cannot be
  // loaded.
  [[nodiscard]] virtual void* Load(const std::string& path) = 0;

  // The address of the symbol `name` in a loaded module, or null when it has none.
  [[nodiscard]] virtual void* Find(void* module, const char* name) = 0;
};

}  // namespace dsvalcpy::platform
