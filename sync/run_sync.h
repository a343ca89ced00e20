#pragma once

#include "directory/run_platform.h"
#include "sync/sync_request.h"

namespace dsvalcpy::sync {

// Runs one synchronization and returns the process's exit status: 0 when the destination
// has been synchronized, 1 otherwise. Output is flushed on every path.
[[nodiscard]] int RunSync(const directory::RunPlatform& platform, SyncRequest& request);

}  // namespace dsvalcpy::sync
