#pragma once

#include "client/tree_client_library.h"
#include "platform/file_system.h"
#include "store/store_location.h"
#include "store/store_problem.h"

namespace dsvalcpy::store {

// The tree opener of a run: opens the existing store that `environment` names. Its code
// (kStoreNoLocation, kStoreMissing, kStoreForeign, ...) is what NWCallsInit reports, and
// a store that is refused is neither created nor changed. The store works through `files`,
// which outlives the opener, and so does `problem`: when given, it is told the file or
// folder at fault of a store that is refused.
[[nodiscard]] client::TreeOpener StoreOpener(StoreEnvironment environment,
                                             platform::FileSystem& files,
                                             StoreProblem* problem = nullptr);

}  // namespace dsvalcpy::store
