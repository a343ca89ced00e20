#pragma once

#include <string>

namespace dsvalcpy::platform {

// The rules of paths and of the per-user data folder on the system built for. They need no
// call of the system, only its conventions, so they live here and not in its
// implementation folder.

// The environment variables that name where this user's data goes by default: `dataHome`,
// whose dsvalcpy/ folder holds the store, and `home`, whose .local/share/dsvalcpy/ does when
// `dataHome` is unset (null where the system has no such fallback).
struct UserDataSettings {
  const char* dataHome;
  const char* home;
};
[[nodiscard]] UserDataSettings UserDataSettingNames();

// A path as the user wrote it, in the form the layers above the platform work with: names
// separated by '/' (the Windows file system takes '/' as well as '\', and is handed '\' at
// its edge). Unchanged on POSIX.
[[nodiscard]] std::string PathFromUser(std::string path);

// Whether `path` (in the form PathFromUser gives) is absolute: it starts at "/" on POSIX, at a
// drive's root ("C:/") or a share ("//server/share") on Windows.
[[nodiscard]] bool IsAbsolutePath(const std::string& path);

}  // namespace dsvalcpy::platform
