#include <cstdlib>
#include <optional>
#include <string>

#include "cli/command_line.h"
#include "cli/ldap_module_path.h"
#include "cli/run_options.h"
#include "cli/tree_choice.h"
#include "client/tree_client_library.h"
#include "directory/run_platform.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/posix_memory_pages.h"
#include "platform/posix/posix_module_loader.h"
#include "platform/posix/posix_sockets.h"
#include "platform/process_start.h"
#include "platform/standard_output.h"
#include "platform/steady_process_clock.h"
#include "sync/run_sync.h"

namespace {

std::optional<std::string> Setting(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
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
  const int status = dsvalcpy::cli::ParseCommandLine(argc, argv, output, request);
  if (status != 0) {
    output.Flush();
    return status;
  }
  // The only settings: where the tree is (a store file, or an LDAP server and how to bind
  // to it), and whether the run is a preview. Read here, and handed down.
  const dsvalcpy::cli::RunSettings settings{Setting("DSVALCPY_TREE"),
                                            Setting("DSVALCPY_BIND_DN"),
                                            Setting("DSVALCPY_BIND_PASSWORD_FILE"),
                                            Setting("DSVALCPY_LDAP_STREAM_ATTRIBUTES"),
                                            Setting("DSVALCPY_LDAP_TIMEOUT"),
                                            Setting("XDG_DATA_HOME"),
                                            Setting("HOME"),
                                            Setting("DSVALCPY_DRY_RUN")};
  dsvalcpy::sync::RunOptions options;
  if (dsvalcpy::cli::ReadRunOptions(settings, output, options) != 0) {
    output.Flush();
    return 1;
  }
  dsvalcpy::platform::posix::PosixFileSystem files;
  dsvalcpy::platform::posix::PosixModuleLoader modules;
  dsvalcpy::platform::posix::PosixSockets sockets;
  dsvalcpy::platform::posix::PosixMemoryPages pages;
  dsvalcpy::client::TreeClientLibrary client(dsvalcpy::cli::ChooseTreeOpener(
      settings, {files, modules, sockets}, dsvalcpy::cli::LdapModulePath(modules)));
  const dsvalcpy::directory::RunPlatform platform{{client.Descriptors(), clock, output, pages},
                                                  client};
  return dsvalcpy::sync::RunSync(platform, request, options);
}
