/*
 * Opens the tree as its concrete type, then passes ownership to the caller as the base type.
 */
#include "ldap/ldap_module.h"

#include <utility>

#include "ldap/ldap_tree.h"

extern "C" DSVALCPY_LDAP_MODULE_EXPORT dsvalcpy::directory::ResultCode DsvalcpyOpenLdapTree(
    const dsvalcpy::ldap::LdapEnvironment& environment, dsvalcpy::platform::FileSystem& files,
    dsvalcpy::platform::Sockets& sockets, std::unique_ptr<dsvalcpy::client::Tree>& tree) {
  std::unique_ptr<dsvalcpy::ldap::LdapTree> opened;
  const dsvalcpy::directory::ResultCode result =
      dsvalcpy::ldap::LdapTree::Open(environment, files, sockets, opened);
  // On failure `tree` keeps what it held, and `opened` frees any remainder.
  if (result == dsvalcpy::directory::kSuccess) tree = std::move(opened);
  return result;
}
