#pragma once

#include <iosfwd>

#include "store/store_location.h"

namespace dsvalcpy::dstree {

// dstree, the store's admin tool:
//
//   dstree [--tree PATH] init
//   dstree [--tree PATH] load FILE
//   dstree [--tree PATH] dump [NAME]
//   dstree [--tree PATH] stream get NAME ATTRIBUTE FILE
//   dstree [--tree PATH] stream put NAME ATTRIBUTE FILE
//
// The store is PATH, else where `environment` says (see ResolveStoreLocation). A FILE of
// "-" is standard input or output. Results go to `out`, messages to `err`. Returns the exit
// status: 0 when done, 1 for bad input or a store that cannot serve the request, with one
// message on `err` saying why.
int RunDstree(int argumentCount, const char* const* argumentVector,
              const store::StoreEnvironment& environment, std::istream& in, std::ostream& out,
              std::ostream& err);

}  // namespace dsvalcpy::dstree
