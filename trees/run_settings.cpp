#include "trees/run_settings.h"

#include "platform/path_rules.h"

namespace dsvalcpy::trees {

RunSettings ReadRunSettings(const SettingReader& read) {
  RunSettings settings;
  settings.tree = read("DSVALCPY_TREE");
  settings.bindDn = read("DSVALCPY_BIND_DN");
  settings.bindPasswordFile = read("DSVALCPY_BIND_PASSWORD_FILE");
  settings.streamAttributes = read("DSVALCPY_LDAP_STREAM_ATTRIBUTES");
  settings.ldapTimeout = read("DSVALCPY_LDAP_TIMEOUT");
  // The per-user data folder's variables are the system's: XDG_DATA_HOME and HOME here,
  // LOCALAPPDATA alone on Windows.
  const platform::UserDataSettings userData = platform::UserDataSettingNames();
  settings.xdgDataHome = read(userData.dataHome);
  if (userData.home != nullptr) settings.home = read(userData.home);
  settings.dryRun = read("DSVALCPY_DRY_RUN");
  return settings;
}

}  // namespace dsvalcpy::trees
