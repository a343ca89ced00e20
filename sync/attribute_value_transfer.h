#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "directory/directory_context.h"
#include "directory/run_platform.h"
#include "sync/run_heap.h"
#include "sync/stream_copy.h"
#include "sync/sync_request.h"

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

// The source's values, taken out of readReplyBuffer before anything is changed, and for a
// stream attribute the stream's content, read before the clear.
struct SourceValues {
  char attributeName[directory::kAttributeNameBytes] = {};  // as the reply spells it
  std::uint32_t syntaxId = 0;
  std::vector<const std::byte*> values;  // blocks kept in the run's heap, in reply order
  std::vector<std::uint32_t> sizes;      // each block's size, in the same order
  SourceStream stream;                   // read by TakeSourceStream
};

// Takes the attribute's name, syntax and values out of readReplyBuffer, as
// TakeSourceValues does, for whichever object's read filled it; every line names
// `reportedName`.
[[nodiscard]] int TakeReplyValues(const directory::RunPlatform& platform,
                                  directory::DirectoryContext& context, const char* reportedName,
                                  RunHeap& heap, SourceValues& values);

// Takes the attribute's name, syntax and values out of readReplyBuffer, each value into a
// block of its own size kept in `heap`. Every line names the source. Returns 0, or 1 after
// one line, or 1 without a line when the reply holds no attribute or the syntax id comes
// back 0.
[[nodiscard]] int TakeSourceValues(const directory::RunPlatform& platform,
                                   directory::DirectoryContext& context,
                                   const sync::SyncRequest& request, RunHeap& heap,
                                   SourceValues& values);

// Fills changeBuffer with every add change the copy will send last, so that a source whose
// values cannot all go into one change buffer is refused before the clear, which would
// otherwise leave the destination with part of them. A put the library refuses (a full
// buffer: kBufferFull) is reported with that put's own line, naming the destination:
// "Error! <destination> -NWDSPutAttrVal returned -711.". Returns 0, or 1 after one line.
[[nodiscard]] int CheckChangesFit(const directory::RunPlatform& platform,
                                  directory::DirectoryContext& context,
                                  const sync::SyncRequest& request, const SourceValues& values);

// For a stream attribute, reads the source's stream whole into values.stream (see
// ReadSourceStream), waiting as that does while the stream has no value yet: a source stream
// that cannot be opened or read stops the run here, before the clear, with the line of the
// call that failed. Nothing for an attribute of any other syntax. Returns 0, or 1 after one
// line.
[[nodiscard]] int TakeSourceStream(const directory::RunPlatform& platform,
                                   directory::DirectoryContext& context,
                                   const sync::SyncRequest& request, RunHeap& heap,
                                   SourceValues& values);

// Removes every value of the attribute, as typed, from the destination: the first change
// the run makes in the directory. Returns 0, or 1 after a line naming the destination.
[[nodiscard]] int ClearDestinationAttribute(const directory::RunPlatform& platform,
                                            directory::DirectoryContext& context,
                                            const sync::SyncRequest& request);

// Adds the values taken from the source to the destination, one modify call per value,
// and after each value of stream syntax writes the source's stream, read before the clear,
// to the destination's. Rewrites request.attributeName with the name as the reply spells it.
// Returns 0, or 1 after one line.
[[nodiscard]] int CopyAttributeValues(const directory::RunPlatform& platform,
                                      directory::DirectoryContext& context,
                                      sync::SyncRequest& request, const SourceValues& values);

}  // namespace dsvalcpy::sync
