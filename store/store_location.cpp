#include "store/store_location.h"

namespace dsvalcpy::store {
namespace {

bool IsSet(const std::optional<std::string>& value) { return value && !value->empty(); }

// A per-user folder counts only as an absolute path: a relative one would put the store
// wherever the command happens to be started.
bool IsAbsoluteFolder(const std::optional<std::string>& value) {
  return IsSet(value) && value->front() == '/';
}

std::string Joined(std::string folder, const char* rest) {
  if (folder.back() != '/') folder += '/';
  return folder + rest;
}

}  // namespace

directory::ResultCode ResolveStoreLocation(const StoreEnvironment& environment,
                                           StoreLocation& location) {
  if (IsSet(environment.tree)) {
    location = {*environment.tree, false};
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
