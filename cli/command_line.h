#pragma once

#include "platform/output.h"
#include "sync/sync_request.h"

namespace dsvalcpy::cli {

// Writes the usage text.
void PrintUsage(platform::Output& output);

// Fills `request` from the first three arguments after the command name and returns 0.
// With fewer than three it prints the usage text, and for a name that does not fit its
// field or holds a control byte one "Error! " line; both return 1, the exit status. Every
// name is measured first, so a name too long is reported before another's control byte.
[[nodiscard]] int ParseCommandLine(int argumentCount, const char* const* argumentVector,
                                   platform::Output& output, sync::SyncRequest& request);

}  // namespace dsvalcpy::cli
