#include "store/store_location.h"

#include "platform/path_rules.h"

namespace dsvalcpy::store {
namespace {

bool IsSet(const std::optional<std::string>& value) { return value && !value->empty(); }

// A per-user folder counts only as an absolute path (by the system's rules): a relative one
// would put the store wherever the command happens to be started.
bool IsAbsoluteFolder(const std::optional<std::string>& value) {
  return IsSet(value) && platform::IsAbsolutePath(platform::PathFromUser(*value));
}

std::string Joined(const std::string& userFolder, const char* rest) {
  std::string folder = platform::PathFromUser(userFolder);
  if (folder.back() != '/') folder += '/';
  return folder + rest;
}

}  // namespace

directory::ResultCode ResolveStoreLocation(const StoreEnvironment& environment,
                                           StoreLocation& location) {
  if (IsSet(environment.tree)) {
    location = {platform::PathFromUser(*environment.tree), false};
    return directory::kSuccess;
  }
  if (IsAbsoluteFolder(environment.xdgDataHome)) {
    location = {Joined(*environment.xdgDataHome, "dsvalcpy/tree.db"), true};
    return directory::kSuccess;
  }
  if (IsAbsoluteFolder(environment.home)) {
    location = {Joined(*environment.home, ".local/share/dsvalcpy/tree.db"), true};
    return directory::kSuccess;
  }
  return store::kStoreNoLocation;
}

std::string StreamFolderOf(const std::string& storePath) { return storePath + ".streams"; }

}  // namespace dsvalcpy::store
