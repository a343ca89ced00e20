#include "ldap/libldap/client_configuration.h"

#include <ldap.h>

namespace dsvalcpy::ldap::libldap {

bool LoadClientConfiguration(platform::FileSystem& files) {
  return files
      .CallWithWorkingFolder(
          "/",
          [] {
            // Any option read makes libldap read its configuration
            // first, if it has not yet.
            int version = 0;
            static_cast<void>(ldap_get_option(nullptr, LDAP_OPT_PROTOCOL_VERSION, &version));
          })
      .ok();
}

}  // namespace dsvalcpy::ldap::libldap
