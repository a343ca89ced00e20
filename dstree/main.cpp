#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "dstree/dstree_command.h"
#include "platform/process_environment.h"
#include "platform/system_platform.h"
#include "trees/ldap_module_path.h"
#include "trees/run_settings.h"

namespace {

std::optional<std::string> Setting(const char* name) {
  if (name == nullptr) return std::nullopt;
  return dsvalcpy::platform::Setting(name);
}

}  // namespace

int main(int argc, char** argv) {
  // Its output is UTF-8: a console that shows another code page is set to show UTF-8.
  dsvalcpy::platform::UseUtf8Console();
  // The command's own settings, read as it reads them, so that check opens what it would.
  const dsvalcpy::trees::RunSettings settings = dsvalcpy::trees::ReadRunSettings(Setting);
  // The arguments in UTF-8, however the system passed them.
  std::vector<std::string> arguments = dsvalcpy::platform::CommandLineArguments(argc, argv);
  std::vector<char*> argumentPointers;
  argumentPointers.reserve(arguments.size() + 1);
  for (std::string& argument : arguments) argumentPointers.push_back(argument.data());
  argumentPointers.push_back(nullptr);
  dsvalcpy::platform::SystemFileSystem files;
  dsvalcpy::platform::SystemModuleLoader modules;
  dsvalcpy::platform::SystemSockets sockets;
  return dsvalcpy::dstree::RunDstree(
      static_cast<int>(arguments.size()), argumentPointers.data(), settings,
      {files, modules, sockets, dsvalcpy::trees::LdapModulePath(modules, files)}, std::cin,
      std::cout, std::cerr);
}
