#pragma once

#include <optional>
#include <string>

#include "directory/result_codes.h"
#include "store/store_result_codes.h"

namespace dsvalcpy::store {

// The settings that say where the store is, as the entry point read them from the
// environment. An unset variable is empty; an empty value counts as unset. The per-user
// folders are those platform::UserDataSettingNames names: XDG_DATA_HOME and HOME on POSIX,
// LOCALAPPDATA alone on Windows.
struct StoreEnvironment {
  std::optional<std::string> tree;         // DSVALCPY_TREE: the store file itself
  std::optional<std::string> xdgDataHome;  // XDG_DATA_HOME (LOCALAPPDATA on Windows)
  std::optional<std::string> home;         // HOME (none on Windows)
};

// Where the store file is, and whether the user named it or it is the per-user default.
struct StoreLocation {
  std::string path;
  bool isDefault = false;
};

// DSVALCPY_TREE when set; otherwise $XDG_DATA_HOME/dsvalcpy/tree.db, else
// $HOME/.local/share/dsvalcpy/tree.db (on Windows %LOCALAPPDATA%\dsvalcpy\tree.db). Only an
// absolute XDG_DATA_HOME or HOME counts: a relative one is ignored like an unset one.
// kStoreNoLocation when none of them counts. The path is in the platform's form for the
// layers above it (platform::PathFromUser: '/' between names on Windows too).
[[nodiscard]] directory::ResultCode ResolveStoreLocation(const StoreEnvironment& environment,
                                                         StoreLocation& location);

// The folder beside the store file that holds its stream contents.
[[nodiscard]] std::string StreamFolderOf(const std::string& storePath);

}  // namespace dsvalcpy::store
