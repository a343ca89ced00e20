#pragma once

#include "cli/sync_request.h"
#include "directory/platform.h"

namespace dsvalcpy::cli {

// Runs one synchronization and returns the process's exit status: 0 when the destination
// has been synchronized, 1 otherwise. Output is flushed on every path.
int RunSync(const directory::Platform& platform, SyncRequest& request);

}  // namespace dsvalcpy::cli
