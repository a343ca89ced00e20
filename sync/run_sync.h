#pragma once

#include "directory/run_platform.h"
#include "sync/sync_request.h"

namespace dsvalcpy::sync {

// Runs one synchronization and returns the process's exit status: 0 when the destination
// has been synchronized, 1 otherwise. The run's one line goes to the platform's output only
// after the directory context has been released, and is flushed there on every path; a
// release that fails after phases that succeeded (the run's changes may not be durable)
// ends the run with "Error! <destination> -NWDSReleaseContext returned <code>." and 1.
[[nodiscard]] int RunSync(const directory::RunPlatform& platform, SyncRequest& request);

}  // namespace dsvalcpy::sync
