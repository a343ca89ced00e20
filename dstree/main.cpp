#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>

#include "dstree/dstree_command.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_module_loader.h"
#include "trees/ldap_module_path.h"
#include "trees/run_settings.h"

namespace {

std::optional<std::string> Setting(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

int main(int argc, char** argv) {
  // The command's own settings, read as it reads them, so that check opens what it would.
  const dsvalcpy::trees::RunSettings settings = dsvalcpy::trees::ReadRunSettings(Setting);
  dsvalcpy::platform::posix::PosixFileSystem files;
  dsvalcpy::platform::posix::PosixModuleLoader modules;
  return dsvalcpy::dstree::RunDstree(argc, argv, settings,
                                     {files, modules, dsvalcpy::trees::LdapModulePath(modules)},
                                     std::cin, std::cout, std::cerr);
}
