#include "platform/path_rules.h"

namespace dsvalcpy::platform {

#if defined(_WIN32)

// The folder of this user's local (not roaming) application data, as %LOCALAPPDATA% names
// it: the store is kept on this machine, not copied with a roaming profile.
UserDataSettings UserDataSettingNames() { return {"LOCALAPPDATA", nullptr}; }

std::string PathFromUser(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

bool IsAbsolutePath(const std::string& path) {
  const bool drive = path.size() >= 3 &&
                     ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                     path[1] == ':' && path[2] == '/';
  const bool share = path.size() >= 3 && path[0] == '/' && path[1] == '/' && path[2] != '/';
  return drive || share;
}

#else

UserDataSettings UserDataSettingNames() { return {"XDG_DATA_HOME", "HOME"}; }

std::string PathFromUser(std::string path) { return path; }

bool IsAbsolutePath(const std::string& path) { return !path.empty() && path.front() == '/'; }

#endif

}  // namespace dsvalcpy::platform
