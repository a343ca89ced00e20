#include "ldap/libldap/certificate_check.h"

#include <ldap.h>

namespace dsvalcpy::ldap::libldap {

bool DemandServerCertificates() {
  // These are libldap's defaults for every connection made afterwards: a connection takes
  // its TLS context, built here, from them, and its own copy of the checks from them when it
  // is made.
  int demand = LDAP_OPT_X_TLS_DEMAND;
  if (ldap_set_option(nullptr, LDAP_OPT_X_TLS_REQUIRE_CERT, &demand) != LDAP_OPT_SUCCESS) {
    return false;
  }
  int names = LDAP_OPT_X_TLS_ALLOW;
  if (ldap_get_option(nullptr, LDAP_OPT_X_TLS_REQUIRE_SAN, &names) == LDAP_OPT_SUCCESS &&
      names == LDAP_OPT_X_TLS_NEVER) {
    // The library's own default: the subject alternative names if there are any, else the
    // subject's name.
    names = LDAP_OPT_X_TLS_ALLOW;
    if (ldap_set_option(nullptr, LDAP_OPT_X_TLS_REQUIRE_SAN, &names) != LDAP_OPT_SUCCESS) {
      return false;
    }
  }
  int client = 0;
  return ldap_set_option(nullptr, LDAP_OPT_X_TLS_NEWCTX, &client) == LDAP_OPT_SUCCESS;
}

}  // namespace dsvalcpy::ldap::libldap
