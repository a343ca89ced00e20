#pragma once

#include "sync/sync_request.h"
#include "directory/directory_context.h"
#include "directory/run_platform.h"
#include "sync/run_heap.h"

namespace dsvalcpy::sync {

enum class ReadOutcome {
  kValuesRead,       // readReplyBuffer holds the source's values of the attribute
  kAttributeAbsent,  // the source holds no value of the attribute; no line was printed
  kFailed,           // a line has been printed
};

// Reads the attribute, as typed, of the source into readReplyBuffer. Every line names the
// source.
[[nodiscard]] ReadOutcome ReadSourceAttribute(const directory::RunPlatform& platform,
                                directory::DirectoryContext& context,
                                const sync::SyncRequest& request);

// Removes every value of the attribute, as typed, from the destination: the first change
// the run makes in the directory. Returns 0, or 1 after a line naming the destination.
[[nodiscard]] int ClearDestinationAttribute(const directory::RunPlatform& platform,
                              directory::DirectoryContext& context,
                              const sync::SyncRequest& request);

// Adds the values in readReplyBuffer to the destination, one modify call per value, and
// copies the stream after each value of stream syntax. Rewrites request.attributeName
// with the name as the reply spells it. The value blocks are kept in `heap`. Returns 0,
// or 1 after one line, or 1 without a line when the reply holds no attribute or the
// syntax id comes back 0.
[[nodiscard]] int CopyAttributeValues(const directory::RunPlatform& platform, directory::DirectoryContext& context,
                        sync::SyncRequest& request, RunHeap& heap);

}  // namespace dsvalcpy::sync
