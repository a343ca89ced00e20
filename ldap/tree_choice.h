#pragma once

#include <string>

#include "client/tree_client_library.h"
#include "ldap/ldap_environment.h"

namespace dsvalcpy::ldap {

// The tree opener of a run: the LDAP tree when DSVALCPY_TREE holds an LDAP URI (IsLdapUri),
// loaded from the module at `modulePath` when the client starts (kLdapModuleMissing when it
// cannot be), otherwise `storeOpener`, the embedded store.
client::TreeOpener ChooseTreeOpener(LdapEnvironment environment, client::TreeOpener storeOpener,
                                    std::string modulePath);

}  // namespace dsvalcpy::ldap
