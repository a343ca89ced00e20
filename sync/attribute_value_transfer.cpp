#include "sync/attribute_value_transfer.h"

#include <cstdint>
#include <cstring>

#include "directory/guarded_calls.h"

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

int TakeSourceValues(const directory::RunPlatform& platform, directory::DirectoryContext& context,
                     const sync::SyncRequest& request, RunHeap& heap, SourceValues& values) {
  return TakeReplyValues(platform, context, request.sourceName, heap, values);
}

int TakeReplyValues(const directory::RunPlatform& platform, directory::DirectoryContext& context,
                    const char* reportedName, RunHeap& heap, SourceValues& values) {
  const directory::ContextHandle handle = context.contextHandle;
  const directory::BufferHandle reply = context.readReplyBuffer.get();
  const char* source = reportedName;

  // A count of 0 is a failure whether or not the call printed a line: a successful read
  // always carries the one attribute it asked for.
  if (directory::GuardedGetAttrCount(platform, handle, reply, source) == 0) return 1;

  std::uint32_t valueCount = 0;
  values.syntaxId = directory::GuardedGetAttrName(platform, handle, reply, source,
                                                  values.attributeName, valueCount);
  if (values.syntaxId == 0) return 1;

  for (std::uint32_t k = 1; k <= valueCount; ++k) {
    std::uint32_t size = 0;
    if (directory::GuardedComputeAttrValSize(platform, handle, reply, values.syntaxId, size,
                                             source) != 0) {
      return 1;
    }
    // Each value gets a block of its own size. The block stays with the run: the library
    // is handed its address twice, for the fit check and for the copy.
    std::byte* value = heap.Keep(size);
    if (value == nullptr) {
      platform::Print(platform.output, "Error! %s -value of %u bytes could not be allocated.\n",
                      source, static_cast<unsigned>(size));
      return 1;
    }
    if (directory::GuardedGetAttrVal(platform, handle, reply, source, values.syntaxId, value) !=
        0) {
      return 1;
    }
    values.values.push_back(value);
    values.sizes.push_back(size);
  }
  return 0;
}

int CheckChangesFit(const directory::RunPlatform& platform, directory::DirectoryContext& context,
                    const sync::SyncRequest& request, const SourceValues& values) {
  const directory::ContextHandle handle = context.contextHandle;
  const char* destination = request.destinationName;
  // The buffer is made ready for the destination's changes, as the clear makes it ready
  // next, so both lines name the object the changes are for.
  if (directory::GuardedInitBuf(platform, context.changeBuffer, handle,
                                directory::kBufferOperationModifyEntry, destination) != 0) {
    return 1;
  }
  const directory::BufferHandle changes = context.changeBuffer.get();
  // The change list of the last modify holds every add: the layout is the library's, so
  // only the library can say whether it fits. A put it refuses, a full buffer included, is
  // reported as that put's own failure: the call that refused, with the code it returned.
  for (const std::byte* value : values.values) {
    if (directory::GuardedPutChange(platform, handle, changes, directory::kChangeAddValue,
                                    values.attributeName, destination) != 0 ||
        directory::GuardedPutAttrVal(platform, handle, changes, values.syntaxId, destination,
                                     value) != 0) {
      return 1;
    }
  }
  return 0;
}

int TakeSourceStream(const directory::RunPlatform& platform, directory::DirectoryContext& context,
                     const sync::SyncRequest& request, RunHeap& heap, SourceValues& values) {
  if (values.syntaxId != directory::kSyntaxStream || values.values.empty()) return 0;
  // Opened under the name as the directory spells it, as every call after the read is.
  return ReadSourceStream(platform, context.contextHandle, request.sourceName,
                          request.destinationName, values.attributeName, heap, values.stream);
}

int CopyAttributeValues(const directory::RunPlatform& platform,
                        directory::DirectoryContext& context, sync::SyncRequest& request,
                        const SourceValues& values) {
  const directory::ContextHandle handle = context.contextHandle;
  const char* source = request.sourceName;
  const char* destination = request.destinationName;

  // From here on the adds, the stream copy and the success line use the name as the
  // directory spells it; the read and the clear used it as typed.
  std::memcpy(request.attributeName, values.attributeName, sizeof values.attributeName);

  // The clear's change must not be sent again with the adds. This line names the source:
  // the buffer is being made ready for the source's values.
  if (directory::GuardedInitBuf(platform, context.changeBuffer, handle,
                                directory::kBufferOperationModifyEntry, source) != 0) {
    return 1;
  }
  const directory::BufferHandle changes = context.changeBuffer.get();

  // The change list grows: each modify call sends every add made so far, which the
  // directory accepts again for values it already holds.
  for (const std::byte* value : values.values) {
    if (directory::GuardedPutChange(platform, handle, changes, directory::kChangeAddValue,
                                    request.attributeName, destination) != 0 ||
        directory::GuardedPutAttrVal(platform, handle, changes, values.syntaxId, destination,
                                     value) != 0 ||
        directory::ModifyWithRetry(platform, handle, changes, destination) != 0) {
      return 1;
    }
    if (values.syntaxId == directory::kSyntaxStream &&
        WriteDestinationStream(platform, handle, destination, values.stream) != 0) {
      return 1;
    }
  }
  return 0;
}

}  // namespace dsvalcpy::sync
