#pragma once

#include <iosfwd>

#include "dstree/tree_check.h"
#include "trees/run_settings.h"

namespace dsvalcpy::dstree {

// dstree, the store's admin tool:
//
//   dstree [--tree PATH] init
//   dstree --version
//   dstree [--tree PATH] load [--replace] FILE
//   dstree [--tree PATH] dump [NAME]
//   dstree [--tree PATH] schema
//   dstree [--tree PATH] stream get NAME ATTRIBUTE FILE
//   dstree [--tree PATH] stream put NAME ATTRIBUTE FILE
//   dstree [--tree PATH] backup FILE
//   dstree [--tree PATH] check
//   dstree [--tree PATH] resolve NAME
//
// `load` refuses an object the store holds already unless --replace is given, and an
// object whose container is neither in the store nor in the file. `schema` prints one line
// for each attribute the store knows, "NAME\tSYNTAX\tbuilt-in" or "NAME\tSYNTAX\tadded",
// the built-in ones first. Every message begins "dstree: ".
//
// The store is PATH, else where `settings` say (see ResolveStoreLocation); it and every
// FILE are reached through `access.files`. `check` and `resolve` open the tree that the
// settings name as the command does, a store or an LDAP server (see CheckTree); PATH, when
// given, stands in for DSVALCPY_TREE. A FILE of "-" is standard input or output. Results go to
// `out`, messages to `err`. Returns the exit status: 0 when done, 1 for bad input or a store that
// cannot serve the request, with one message on `err` saying why.
[[nodiscard]] int RunDstree(int argumentCount, const char* const* argumentVector,
                            const trees::RunSettings& settings, TreeAccess access, std::istream& in,
                            std::ostream& out, std::ostream& err);

}  // namespace dsvalcpy::dstree
