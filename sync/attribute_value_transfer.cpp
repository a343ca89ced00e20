#include "sync/attribute_value_transfer.h"

#include <cstdint>

#include "directory/guarded_calls.h"
#include "sync/stream_copy.h"

namespace dsvalcpy::sync {

ReadOutcome ReadSourceAttribute(const directory::RunPlatform& platform,
                                directory::DirectoryContext& context,
                                const sync::SyncRequest& request) {
  const directory::ContextHandle handle = context.contextHandle;
  const char* source = request.sourceName;
  if (directory::GuardedInitBuf(platform, context.readRequestBuffer, handle,
                                directory::kBufferOperationRead, source) != 0 ||
      directory::GuardedPutAttrName(platform, handle, context.readRequestBuffer.get(),
                                    request.attributeName, source) != 0) {
    return ReadOutcome::kFailed;
  }
  const std::int32_t result = directory::GuardedRead(
      platform, handle, context.readRequestBuffer.get(), context.readReplyBuffer.get(), source);
  if (result == 0) return ReadOutcome::kValuesRead;
  if (result == directory::kNoSuchAttribute) return ReadOutcome::kAttributeAbsent;
  return ReadOutcome::kFailed;
}

int ClearDestinationAttribute(const directory::RunPlatform& platform,
                              directory::DirectoryContext& context,
                              const sync::SyncRequest& request) {
  const directory::ContextHandle handle = context.contextHandle;
  const char* destination = request.destinationName;
  if (directory::GuardedInitBuf(platform, context.changeBuffer, handle,
                                directory::kBufferOperationModifyEntry, destination) != 0 ||
      directory::GuardedPutChange(platform, handle, context.changeBuffer.get(),
                                  directory::kChangeRemoveAttribute, request.attributeName,
                                  destination) != 0) {
    return 1;
  }
  return directory::ModifyWithRetry(platform, handle, context.changeBuffer.get(), destination);
}

int CopyAttributeValues(const directory::RunPlatform& platform, directory::DirectoryContext& context,
                        sync::SyncRequest& request, RunHeap& heap) {
  const directory::ContextHandle handle = context.contextHandle;
  const directory::BufferHandle reply = context.readReplyBuffer.get();
  const char* source = request.sourceName;
  const char* destination = request.destinationName;

  // A count of 0 is a failure whether or not the call printed a line: a successful read
  // always carries the one attribute it asked for.
  if (directory::GuardedGetAttrCount(platform, handle, reply, source) == 0) return 1;

  // The clear's change must not be sent again with the adds. This line names the source:
  // the buffer is being made ready for the source's values.
  if (directory::GuardedInitBuf(platform, context.changeBuffer, handle,
                                directory::kBufferOperationModifyEntry, source) != 0) {
    return 1;
  }
  const directory::BufferHandle changes = context.changeBuffer.get();

  std::uint32_t valueCount = 0;
  const std::uint32_t syntaxId = directory::GuardedGetAttrName(platform, handle, reply, source,
                                                               request.attributeName, valueCount);
  if (syntaxId == 0) return 1;

  // The change list grows: each modify call sends every add made so far, which the
  // directory accepts again for values it already holds.
  for (std::uint32_t k = 1; k <= valueCount; ++k) {
    std::uint32_t size = 0;
    if (directory::GuardedComputeAttrValSize(platform, handle, reply, syntaxId, size, source) !=
        0) {
      return 1;
    }
    // Each value gets a block of its own size. The block stays with the run rather than
    // being freed after the put: the library has been handed its address, and keeping it
    // costs no more than the change buffer holds anyway.
    std::byte* value = heap.Keep(size);
    if (value == nullptr) {
      platform::Print(platform.output, "Error! %s -value of %u bytes could not be allocated.\n",
                       source, static_cast<unsigned>(size));
      return 1;
    }
    if (directory::GuardedGetAttrVal(platform, handle, reply, source, syntaxId, value) != 0 ||
        directory::GuardedPutChange(platform, handle, changes, directory::kChangeAddValue,
                                    request.attributeName, destination) != 0 ||
        directory::GuardedPutAttrVal(platform, handle, changes, syntaxId, destination, value) !=
            0 ||
        directory::ModifyWithRetry(platform, handle, changes, destination) != 0) {
      return 1;
    }
    if (syntaxId == directory::kSyntaxStream &&
        CopyStreamValue(platform, handle, source, destination, request.attributeName, heap) != 0) {
      return 1;
    }
  }
  return 0;
}

}  // namespace dsvalcpy::sync
