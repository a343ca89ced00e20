#include "trees/run_settings.h"

namespace dsvalcpy::trees {

RunSettings ReadRunSettings(const SettingReader& read) {
  RunSettings settings;
  settings.tree = read("DSVALCPY_TREE");
  settings.bindDn = read("DSVALCPY_BIND_DN");
  settings.bindPasswordFile = read("DSVALCPY_BIND_PASSWORD_FILE");
  settings.streamAttributes = read("DSVALCPY_LDAP_STREAM_ATTRIBUTES");
  settings.ldapTimeout = read("DSVALCPY_LDAP_TIMEOUT");
  settings.xdgDataHome = read("XDG_DATA_HOME");
  settings.home = read("HOME");
  settings.dryRun = read("DSVALCPY_DRY_RUN");
  return settings;
}

}  // namespace dsvalcpy::trees
