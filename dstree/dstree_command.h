#pragma once

#include <iosfwd>

#include "platform/file_system.h"
#include "store/store_location.h"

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
//
// `load` refuses an object the store holds already unless --replace is given, and an
// object whose container is neither in the store nor in the file. `schema` prints one line
// for each attribute the store knows, "NAME\tSYNTAX\tbuilt-in" or "NAME\tSYNTAX\tadded",
// the built-in ones first. Every message begins "dstree: ".
//
// The store is PATH, else where `environment` says (see ResolveStoreLocation); it and every
// FILE are reached through `files`. A FILE of
// "-" is standard input or output. Results go to `out`, messages to `err`. Returns the exit
// status: 0 when done, 1 for bad input or a store that cannot serve the request, with one
// message on `err` saying why.
int RunDstree(int argumentCount, const char* const* argumentVector,
              const store::StoreEnvironment& environment, platform::FileSystem& files,
              std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace dsvalcpy::dstree
