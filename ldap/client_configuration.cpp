#include "ldap/client_configuration.h"

#include <fcntl.h>
#include <ldap.h>
#include <unistd.h>

namespace dsvalcpy::ldap {

bool LoadClientConfiguration() {
  // A path handle needs no permission on the folder, only that it still exists.
  const int current = ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (current < 0) return false;
  if (::chdir("/") != 0) {
    ::close(current);
    return false;
  }
  // Any option read makes libldap read its configuration first, if it has not yet.
  int version = 0;
  static_cast<void>(ldap_get_option(nullptr, LDAP_OPT_PROTOCOL_VERSION, &version));
  const bool back = ::fchdir(current) == 0;
  ::close(current);
  return back;
}

}  // namespace dsvalcpy::ldap
