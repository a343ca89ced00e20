#pragma once

#include "client/tree_client_library.h"
#include "ldap/ldap_environment.h"

namespace dsvalcpy::ldap {

// The tree opener of a run: the LDAP tree of ldap_tree.h when DSVALCPY_TREE holds an LDAP
// URI (IsLdapUri), otherwise `storeOpener`, the embedded store.
client::TreeOpener ChooseTreeOpener(LdapEnvironment environment, client::TreeOpener storeOpener);

}  // namespace dsvalcpy::ldap
