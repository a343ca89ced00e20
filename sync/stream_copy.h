#pragma once

#include "directory/run_platform.h"
#include "sync/run_heap.h"

namespace dsvalcpy::sync {

// Makes the destination's stream of the attribute a byte-for-byte copy of the source's:
// reads the whole source stream first, then cuts the destination stream to zero length
// and writes the content. Returns 0 once every byte has been written, or 1 after one line.
// `attributeName` is the name as the directory spells it.
[[nodiscard]] int CopyStreamValue(const directory::RunPlatform& platform,
                                  directory::ContextHandle context, const char* sourceName,
                                  const char* destinationName, const char* attributeName,
                                  RunHeap& heap);

}  // namespace dsvalcpy::sync
