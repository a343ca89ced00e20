#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/run_options.h"
#include "client/tree_client_library.h"
#include "directory/run_platform.h"
#include "platform/path_rules.h"
#include "platform/process_environment.h"
#include "platform/process_start.h"
#include "platform/standard_output.h"
#include "platform/steady_process_clock.h"
#include "platform/system_platform.h"
#include "sync/run_sync.h"
#include "trees/ldap_module_path.h"
#include "trees/run_settings.h"
#include "trees/tree_choice.h"

namespace {

std::optional<std::string> Setting(const char* name) {
  if (name == nullptr) return std::nullopt;
  return dsvalcpy::platform::Setting(name);
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything opens a file or socket. Without standard descriptors nothing can be
  // reported, and nothing has been done yet.
  if (!dsvalcpy::platform::PrepareProcess()) return 1;
  // The process clock counts from here, the start of the process.
  dsvalcpy::platform::SteadyProcessClock clock;
  dsvalcpy::platform::StandardOutput output;
  dsvalcpy::sync::SyncRequest request;
  // The arguments in UTF-8, however the system passed them.
  std::vector<std::string> arguments = dsvalcpy::platform::CommandLineArguments(argc, argv);
  std::vector<char*> argumentPointers;
  argumentPointers.reserve(arguments.size() + 1);
  for (std::string& argument : arguments) argumentPointers.push_back(argument.data());
  argumentPointers.push_back(nullptr);
  const int status = dsvalcpy::cli::ParseCommandLine(static_cast<int>(arguments.size()),
                                                     argumentPointers.data(), output, request);
  if (status != 0) {
    output.Flush();
    return status;
  }
  // The only settings: where the tree is (a store file, or an LDAP server and how to bind
  // to it), and whether the run is a preview. Read here, and handed down.
  const dsvalcpy::trees::RunSettings settings = dsvalcpy::trees::ReadRunSettings(Setting);
  dsvalcpy::sync::RunOptions options;
  if (dsvalcpy::cli::ReadRunOptions(settings, output, options) != 0) {
    output.Flush();
    return 1;
  }
  dsvalcpy::platform::SystemFileSystem files;
  dsvalcpy::platform::SystemModuleLoader modules;
  dsvalcpy::platform::SystemSockets sockets;
  dsvalcpy::platform::SystemMemoryPages pages;
  dsvalcpy::client::TreeClientLibrary client(dsvalcpy::trees::ChooseTreeOpener(
      settings, {files, modules, sockets}, dsvalcpy::trees::LdapModulePath(modules, files)));
  const dsvalcpy::directory::RunPlatform platform{{client.Descriptors(), clock, output, pages},
                                                  client};
  return dsvalcpy::sync::RunSync(platform, request, options);
}
