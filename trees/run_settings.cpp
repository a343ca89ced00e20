#include "trees/run_settings.h"

namespace dsvalcpy::trees {

RunSettings ReadRunSettings(const SettingReader& read) {
  return {read("DSVALCPY_TREE"),
          read("DSVALCPY_BIND_DN"),
          read("DSVALCPY_BIND_PASSWORD_FILE"),
          read("DSVALCPY_LDAP_STREAM_ATTRIBUTES"),
          read("XDG_DATA_HOME"),
          read("HOME")};
}

}  // namespace dsvalcpy::trees
