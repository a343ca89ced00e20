#include "trees/tree_choice.h"

#include <array>
#include <memory>
#include <utility>

#include "directory/ascii_case.h"
#include "ldap/ldap_module.h"
#include "ldap/ldap_result_codes.h"
#include "store/store_opener.h"

namespace dsvalcpy::trees {
namespace {

client::TreeOpener StoreTreeOpener(const RunSettings& settings, TreeSystem system,
                                   const std::string& /*ldapModulePath*/,
                                   store::StoreProblem* storeProblem) {
  return store::StoreOpener({settings.tree, settings.xdgDataHome, settings.home}, system.files,
                            storeProblem);
}

client::TreeOpener LdapTreeOpener(const RunSettings& settings, TreeSystem system,
                                  const std::string& ldapModulePath,
                                  store::StoreProblem* /*storeProblem*/) {
  ldap::LdapEnvironment environment{settings.tree, settings.bindDn, settings.bindPasswordFile,
                                    settings.streamAttributes, settings.ldapTimeout};
  return [environment = std::move(environment), system,
          modulePath = ldapModulePath](std::unique_ptr<client::Tree>& tree) {
    // A name without a folder would be looked for along LD_LIBRARY_PATH, which the
    // environment sets; only the one path chosen for the executable is tried.
    if (modulePath.find('/') == std::string::npos) return ldap::kLdapModuleMissing;
    // Never unloaded: the tree it makes, and so its code, lives until the process ends.
    void* module = system.modules.Load(modulePath);
    if (module == nullptr) return ldap::kLdapModuleMissing;
    const auto open = reinterpret_cast<DsvalcpyOpenLdapTreeFunction>(
        system.modules.Find(module, DSVALCPY_LDAP_MODULE_ENTRY));
    if (open == nullptr) return ldap::kLdapModuleMissing;
    return open(environment, system.files, system.sockets, tree);
  };
}

struct TreeScheme {
  std::string_view prefix;  // compared without regard to ASCII case
  TreeKind kind;
};

// The one table of what DSVALCPY_TREE may begin with; every other value is a store path.
constexpr std::array<TreeScheme, 3> kTreeSchemes = {{
    {"ldap://", TreeKind::kLdap},
    {"ldaps://", TreeKind::kLdap},
    {"ldapi://", TreeKind::kLdap},
}};

using OpenerMaker = client::TreeOpener (*)(const RunSettings&, TreeSystem, const std::string&,
                                           store::StoreProblem*);

OpenerMaker OpenerFor(TreeKind kind) {
  switch (kind) {
    case TreeKind::kLdap:
      return LdapTreeOpener;
    case TreeKind::kStore:
      break;
  }
  return StoreTreeOpener;
}

}  // namespace

TreeKind TreeKindOf(std::string_view treeSetting) {
  for (const TreeScheme& scheme : kTreeSchemes) {
    if (treeSetting.size() >= scheme.prefix.size() &&
        directory::AsciiEqualFold(treeSetting.substr(0, scheme.prefix.size()), scheme.prefix)) {
      return scheme.kind;
    }
  }
  return TreeKind::kStore;
}

client::TreeOpener ChooseTreeOpener(const RunSettings& settings, TreeSystem system,
                                    const std::string& ldapModulePath,
                                    store::StoreProblem* storeProblem) {
  const std::string_view tree =
      settings.tree ? std::string_view(*settings.tree) : std::string_view();
  return OpenerFor(TreeKindOf(tree))(settings, system, ldapModulePath, storeProblem);
}

}  // namespace dsvalcpy::trees
