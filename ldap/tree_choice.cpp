#include "ldap/tree_choice.h"

#include <memory>
#include <utility>

#include "ldap/ldap_tree.h"

namespace dsvalcpy::ldap {

client::TreeOpener ChooseTreeOpener(LdapEnvironment environment, client::TreeOpener storeOpener) {
  if (!IsLdapUri(SettingText(environment.tree))) return storeOpener;
  return [environment = std::move(environment)](std::unique_ptr<client::Tree>& tree) {
    std::unique_ptr<LdapTree> opened;
    const ResultCode result = LdapTree::Open(environment, opened);
    if (result == directory::kSuccess) tree = std::move(opened);
    return result;
  };
}

}  // namespace dsvalcpy::ldap
