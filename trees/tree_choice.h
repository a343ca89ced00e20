#pragma once

#include <string>
#include <string_view>

#include "client/tree_client_library.h"
#include "platform/file_system.h"
#include "platform/module_loader.h"
#include "platform/sockets.h"
#include "store/store_problem.h"
#include "trees/run_settings.h"

namespace dsvalcpy::trees {

// The kinds of tree a run can work on.
enum class TreeKind { kStore, kLdap };

// The kind DSVALCPY_TREE names: an LDAP server for an ldap://, ldaps:// or ldapi:// URI (the
// scheme in any case), otherwise a store file (unset: the per-user default store).
TreeKind TreeKindOf(std::string_view treeSetting);

// The operating system's parts that opening a tree works through; they outlive the opener.
struct TreeSystem {
  platform::FileSystem& files;
  platform::ModuleLoader& modules;
  platform::Sockets& sockets;  // the LDAP tree's connection
};

// The tree opener of a run for the kind its settings name. The LDAP tree is loaded from the
// module at `ldapModulePath` when the client starts (kLdapModuleMissing when it cannot be).
// A store that cannot be opened puts the file or folder at fault into `storeProblem`, when
// one is given (it outlives the opener).
client::TreeOpener ChooseTreeOpener(const RunSettings& settings, TreeSystem system,
                                    const std::string& ldapModulePath,
                                    store::StoreProblem* storeProblem = nullptr);

}  // namespace dsvalcpy::trees
