#pragma once

#include "directory/run_platform.h"
#include "sync/dry_run.h"
#include "sync/sync_request.h"

namespace dsvalcpy::sync {

// How a run goes, as its settings say.
struct RunOptions {
  // A preview: the run goes through the class check, the read and the fit check as any
  // run, then, in place of the clear and the copy, prints what they would change
  // (PrintPreview) and "Dry run! Would synchronize: ..." last, and ends with 0. Nothing is
  // changed in the directory and no stream is opened for writing.
  bool dryRun = false;
  // Which form each syntax's values have, for the preview; a dry run needs it.
  ValueFormOf valueFormOf = nullptr;
};

// Runs one synchronization and returns the process's exit status: 0 when the destination
// has been synchronized, 1 otherwise. The run's one line goes to the platform's output only
// after the directory context has been released, and is flushed there on every path; a
// release that fails after phases that succeeded (the run's changes may not be durable)
// ends the run with "Error! <destination> -NWDSReleaseContext returned <code>." and 1.
[[nodiscard]] int RunSync(const directory::RunPlatform& platform, SyncRequest& request,
                          const RunOptions& options);

// A real run: RunSync with the default options.
[[nodiscard]] int RunSync(const directory::RunPlatform& platform, SyncRequest& request);

}  // namespace dsvalcpy::sync
