#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "cli/command_line.h"
#include "cli/run_sync.h"
#include "client/tree_client_library.h"
#include "directory/platform.h"
#include "directory/standard_output.h"
#include "directory/steady_process_clock.h"
#include "ldap/ldap_module.h"
#include "ldap/tree_choice.h"
#include "store/store_opener.h"

namespace {

std::optional<std::string> Setting(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// The LDAP tree's module lives in the executable's own folder.
std::string LdapModulePath() {
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  return (error ? std::filesystem::path() : executable.parent_path()) / DSVALCPY_LDAP_MODULE_FILE;
}

}  // namespace

int main(int argc, char** argv) {
  // The process clock counts from here, the start of the process.
  dsvalcpy::directory::SteadyProcessClock clock;
  dsvalcpy::directory::StandardOutput output;
  dsvalcpy::cli::SyncRequest request;
  const int status = dsvalcpy::cli::ParseCommandLine(argc, argv, output, request);
  if (status != 0) {
    output.Flush();
    return status;
  }
  // The only settings: where the tree is (a store file, or an LDAP server and how to bind
  // to it). Read here, and handed down.
  dsvalcpy::client::TreeClientLibrary client(dsvalcpy::ldap::ChooseTreeOpener(
      {Setting("DSVALCPY_TREE"), Setting("DSVALCPY_BIND_DN"),
       Setting("DSVALCPY_BIND_PASSWORD_FILE"), Setting("DSVALCPY_LDAP_STREAM_ATTRIBUTES")},
      dsvalcpy::store::StoreOpener(
          {Setting("DSVALCPY_TREE"), Setting("XDG_DATA_HOME"), Setting("HOME")}),
      LdapModulePath()));
  const dsvalcpy::directory::Platform platform{client, client.Descriptors(), clock, output};
  return dsvalcpy::cli::RunSync(platform, request);
}
