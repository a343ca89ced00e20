#pragma once

#include <cstdint>

#include "cli/tree_choice.h"
#include "platform/output.h"
#include "sync/run_sync.h"

namespace dsvalcpy::cli {

// The form of each syntax's values as this client library lays them out, for a preview.
[[nodiscard]] sync::ValueForm ValueFormOf(std::uint32_t syntaxId);

// The run's options from its settings. DSVALCPY_DRY_RUN unset or empty is a real run, and
// exactly "1" a preview. Any other value, "0" and "yes" included, is refused with
// "Error! DSVALCPY_DRY_RUN is "<value, escaped>": 1 asks for a preview, unset it for a real
// run." and 1, before any directory call: a value meant to ask for a preview must never
// run the real thing, and a value meant to turn it off is as easily unset.
[[nodiscard]] int ReadRunOptions(const RunSettings& settings, platform::Output& output,
                                 sync::RunOptions& options);

}  // namespace dsvalcpy::cli
