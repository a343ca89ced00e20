#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "client/tree_client_library.h"
#include "platform/file_system.h"
#include "platform/module_loader.h"
#include "platform/sockets.h"

namespace dsvalcpy::cli {

// Every setting a run reads, each read once from the environment by the entry point. An
// unset variable is empty, and an empty value counts as unset.
struct RunSettings {
  std::optional<std::string> tree;              // DSVALCPY_TREE
  std::optional<std::string> bindDn;            // DSVALCPY_BIND_DN
  std::optional<std::string> bindPasswordFile;  // DSVALCPY_BIND_PASSWORD_FILE
  std::optional<std::string> streamAttributes;  // DSVALCPY_LDAP_STREAM_ATTRIBUTES
  std::optional<std::string> ldapTimeout;       // DSVALCPY_LDAP_TIMEOUT
  std::optional<std::string> xdgDataHome;       // XDG_DATA_HOME
  std::optional<std::string> home;              // HOME
  std::optional<std::string> dryRun;            // DSVALCPY_DRY_RUN
};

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
client::TreeOpener ChooseTreeOpener(const RunSettings& settings, TreeSystem system,
                                    const std::string& ldapModulePath);

}  // namespace dsvalcpy::cli
