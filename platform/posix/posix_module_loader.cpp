#include "platform/posix/posix_module_loader.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>

namespace dsvalcpy::platform::posix {

std::string PosixModuleLoader::ExecutablePath() {
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return "";
  return executable.string();
}

void* PosixModuleLoader::Load(const std::string& path) {
  // Resolved now, so that a module with a symbol missing fails here and not in mid-run;
  // local, so that its symbols do not stand in for anyone else's.
  return ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* PosixModuleLoader::Find(void* module, const char* name) { return ::dlsym(module, name); }

}  // namespace dsvalcpy::platform::posix
