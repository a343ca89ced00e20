#pragma once

#include "cli/sync_request.h"
#include "directory/output.h"

namespace dsvalcpy::cli {

// Writes the usage text.
void PrintUsage(directory::Output& output);

// Fills `request` from the first three arguments after the command name and returns 0.
// With fewer than three it prints the usage text, and for a name that does not fit its
// field one "Error! " line; both return 1, the exit status.
int ParseCommandLine(int argumentCount, const char* const* argumentVector,
                     directory::Output& output, SyncRequest& request);

}  // namespace dsvalcpy::cli
