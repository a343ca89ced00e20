#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "directory/run_platform.h"
#include "sync/run_heap.h"

namespace dsvalcpy::sync {

// A source's stream, read whole before the destination is changed, with the copy of the
// attribute name that the destination's open is given.
struct SourceStream {
  std::unique_ptr<std::byte[]> attributeName;
  RunHeap::Pages content;  // null for an empty stream
  std::uint32_t length = 0;
};

// Reads the source's stream of the attribute whole into `stream`: opens it for reading,
// waiting while the directory shows it without a value yet (another run has added it and
// not yet written it), and reads its length and every byte. The run does this before it
// clears the destination, so that a source stream that cannot be read leaves the
// destination as it was. `attributeName` is the name as the directory spells it. Returns 0,
// or 1 after one line.
[[nodiscard]] int ReadSourceStream(const directory::RunPlatform& platform,
                                   directory::ContextHandle context, const char* sourceName,
                                   const char* destinationName, const char* attributeName,
                                   RunHeap& heap, SourceStream& stream);

// Makes the destination's stream of the attribute a byte-for-byte copy of `stream`: opens it
// for writing, cuts it to zero length and writes the content. Returns 0 once every byte has
// been written, or 1 after one line.
[[nodiscard]] int WriteDestinationStream(const directory::RunPlatform& platform,
                                         directory::ContextHandle context,
                                         const char* destinationName, const SourceStream& stream);

}  // namespace dsvalcpy::sync
