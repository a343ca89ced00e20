/*
 * Chooses the opener at once from the tree setting but loads the module only when the returned
 * opener is called, so a missing module shows up as the result of that call.
 */
#include "ldap/tree_choice.h"

#include <dlfcn.h>

#include <memory>
#include <utility>

#include "ldap/ldap_module.h"

namespace dsvalcpy::ldap {

client::TreeOpener ChooseTreeOpener(LdapEnvironment environment, client::TreeOpener storeOpener,
                                    std::string modulePath) {
  if (!IsLdapUri(SettingText(environment.tree))) return storeOpener;
  // The closure owns the environment and the path, because this function's parameters are gone
  // when it runs.
  return [environment = std::move(environment),
          modulePath = std::move(modulePath)](std::unique_ptr<client::Tree>& tree) {
    // Never unloaded: the tree it makes, and so its code, lives until the process ends.
    void* module = ::dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    // RTLD_NOW binds the module's functions while loading, so an unresolved one ends here and not
    // in a later call.
    if (module == nullptr) return directory::kLdapModuleMissing;
    const auto open =
        reinterpret_cast<DsvalcpyOpenLdapTreeFunction>(::dlsym(module, DSVALCPY_LDAP_MODULE_ENTRY));
    if (open == nullptr) return directory::kLdapModuleMissing;
    return open(environment, tree);
  };
}

}  // namespace dsvalcpy::ldap
