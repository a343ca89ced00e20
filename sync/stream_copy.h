#pragma once

#include "directory/platform.h"
#include "sync/run_heap.h"

namespace dsvalcpy::sync {

// Attempts of one stream opening before it gives up; the last is never followed by a wait.
inline constexpr int kStreamOpenAttempts = 90;
// Seconds between two attempts of a stream opening.
inline constexpr int kStreamOpenWaitSeconds = 2;

// Makes the destination's stream of the attribute a byte-for-byte copy of the source's:
// reads the whole source stream first, then cuts the destination stream to zero length
// and writes the content. Returns 0 once every byte has been written, or 1 after one line.
// `attributeName` is the name as the directory spells it.
int CopyStreamValue(const directory::Platform& platform, directory::ContextHandle context,
                    const char* sourceName, const char* destinationName, const char* attributeName,
                    RunHeap& heap);

}  // namespace dsvalcpy::sync
