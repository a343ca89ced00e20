#pragma once

#include <cstdint>

#include "directory/held_buffer.h"
#include "directory/run_platform.h"

namespace dsvalcpy::directory {

// Each guarded call makes one client-library call. When it fails, it prints exactly one
// line on the platform's output, "Error! <name> -<call> returned <code>.", and hands back
// a plain result. Status results are 0 on success and 1 after the line; value results
// are the value on success and 0 after the line.

[[nodiscard]] int GuardedReadObjectInfo(const RunPlatform& platform, ContextHandle context,
                                        const char* objectName, char* distinguishedName,
                                        ObjectInfo& info);

// Allocates a kBufferSize buffer into `buffer`.
[[nodiscard]] int GuardedAllocBuf(const RunPlatform& platform, HeldBuffer& buffer,
                                  const char* reportedName);

// On failure the buffer is released after the line and is no longer held.
[[nodiscard]] int GuardedInitBuf(const RunPlatform& platform, HeldBuffer& buffer,
                                 ContextHandle context, std::uint32_t operation,
                                 const char* reportedName);

[[nodiscard]] int GuardedPutAttrName(const RunPlatform& platform, ContextHandle context,
                                     BufferHandle buffer, const char* attributeName,
                                     const char* reportedName);

// Reads the requested attributes of `objectName` into `reply`, in one call. Returns 0,
// kNoSuchAttribute without a line, or 1 after the line. A reply that leaves values
// behind (the iteration handle comes back other than kIterationStart) is a failure,
// reported with kReplyIncomplete: a caller would otherwise take part of the values for
// all of them.
[[nodiscard]] std::int32_t GuardedRead(const RunPlatform& platform, ContextHandle context,
                                       BufferHandle request, BufferHandle reply,
                                       const char* objectName);

// Value result: the attribute count.
[[nodiscard]] std::uint32_t GuardedGetAttrCount(const RunPlatform& platform, ContextHandle context,
                                                BufferHandle buffer, const char* reportedName);

// Value result: the syntax id. `attributeName` (kAttributeNameBytes) receives the name
// only on success.
[[nodiscard]] std::uint32_t GuardedGetAttrName(const RunPlatform& platform, ContextHandle context,
                                               BufferHandle buffer, const char* reportedName,
                                               char* attributeName, std::uint32_t& valueCount);

[[nodiscard]] int GuardedComputeAttrValSize(const RunPlatform& platform, ContextHandle context,
                                            BufferHandle buffer, std::uint32_t syntaxId,
                                            std::uint32_t& size, const char* reportedName);

[[nodiscard]] int GuardedGetAttrVal(const RunPlatform& platform, ContextHandle context,
                                    BufferHandle buffer, const char* reportedName,
                                    std::uint32_t syntaxId, void* value);

[[nodiscard]] int GuardedPutChange(const RunPlatform& platform, ContextHandle context,
                                   BufferHandle buffer, std::uint32_t changeKind,
                                   const char* attributeName, const char* reportedName);

[[nodiscard]] int GuardedPutAttrVal(const RunPlatform& platform, ContextHandle context,
                                    BufferHandle buffer, std::uint32_t syntaxId,
                                    const char* reportedName, const void* value);

// Applies `changes` to `objectName`, waiting 2 seconds and trying again while the
// directory reports the object missing, for at most 89 attempts.
[[nodiscard]] int ModifyWithRetry(const RunPlatform& platform, ContextHandle context,
                                  BufferHandle changes, const char* objectName);

// Which end of a stream copy a stream opening is for.
enum class StreamEnd { kSource, kDestination };

// Opens the stream of `attributeName` of `objectName` in `mode`, for at most 90 attempts:
// a value (or, for the destination, an object) the directory does not show yet is waited
// out 2 seconds at a time; any other failure is tried again at once for the source and is
// final for the destination. Returns 0 with `handle` set, or 1 after the open's line.
[[nodiscard]] int OpenStreamWithRetry(const RunPlatform& platform, ContextHandle context,
                                      StreamEnd end, const char* objectName,
                                      const char* attributeName, std::uint32_t mode,
                                      StreamHandle& handle);

}  // namespace dsvalcpy::directory
