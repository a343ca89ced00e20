#pragma once

#include <iosfwd>
#include <string>

#include "directory/result_codes.h"
#include "platform/file_system.h"
#include "platform/module_loader.h"
#include "platform/sockets.h"
#include "store/store_problem.h"
#include "trees/run_settings.h"

namespace dsvalcpy::dstree {

// What opening a tree works through: the file system, module loading, the sockets of the
// LDAP tree's connection, and where the LDAP tree's module is, as the command finds it from
// its own folder.
struct TreeAccess {
  platform::FileSystem& files;
  platform::ModuleLoader& modules;
  platform::Sockets& sockets;
  std::string ldapModulePath;
};

// The words for a start-up failure of the command (what its `NWCallsInit returned` line
// reports), with what puts it right where something does, the code and the line the
// command prints: "... (-802; the command prints NWCallsInit returned FFFFFCDE)".
[[nodiscard]] std::string StartUpFailureWords(directory::ResultCode code,
                                              const trees::RunSettings& settings,
                                              const store::StoreProblem& problem,
                                              const std::string& ldapModulePath);

// dstree check: opens the tree that `settings` name exactly as the command does (a store
// file, the default store, or an LDAP server with its bind), and prints "ok: " and what it
// opened on `out`, status 0; or one line on `err` saying what is wrong, status 1.
[[nodiscard]] int CheckTree(const trees::RunSettings& settings, TreeAccess access,
                            std::ostream& out, std::ostream& err);

// dstree resolve NAME: opens the tree as check does and prints the full name that `name`
// stands for under the default context ("full name: ..."), then whether it exists
// ("exists: <its name>, of class <class>", status 0; else "exists: " and why not, status 1).
[[nodiscard]] int ResolveName(const trees::RunSettings& settings, TreeAccess access,
                              const std::string& name, std::ostream& out, std::ostream& err);

}  // namespace dsvalcpy::dstree
