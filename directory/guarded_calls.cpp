#include "directory/guarded_calls.h"

#include <cstring>

#include "directory/error_line.h"
#include "directory/retry.h"

namespace dsvalcpy::directory {
namespace {

// The status of a library call's result: 0 on success, otherwise 1 after the error line
// naming `call`, the reported name and the code.
[[nodiscard]] int Status(const RunPlatform& platform, const char* call, const char* reportedName,
                         ResultCode result) {
  if (result == kSuccess) return 0;
  PrintErrorLine(platform.output, reportedName, call, result);
  return 1;
}

// A modification that the directory keeps refusing because it has not seen the object yet
// (a new object still on its way to this replica) is given about three minutes; every other
// refusal is final.
constexpr ResultCode kModifyWaitingCodes[] = {kNoSuchObject};
constexpr RetryPolicy kModifyRetry{89, kModifyWaitingCodes, true, true};

// Right after the modify a replica may not show the new value yet, nor, for the
// destination, the object itself: those codes are waited out. Any other code is tried again
// at once for the source, whose stream may just be busy, and is final for the destination,
// where it means a write that will not be allowed. The last attempt reports whatever it got,
// with no wait after it.
constexpr int kStreamOpenAttempts = 90;
constexpr ResultCode kSourceStreamWaitingCodes[] = {kNoSuchValue};
constexpr RetryPolicy kSourceStreamRetry{kStreamOpenAttempts, kSourceStreamWaitingCodes, false,
                                         false};
constexpr ResultCode kDestinationStreamWaitingCodes[] = {kNoSuchValue, kNoSuchObject};
constexpr RetryPolicy kDestinationStreamRetry{kStreamOpenAttempts, kDestinationStreamWaitingCodes,
                                              true, false};

}  // namespace

int GuardedReadObjectInfo(const RunPlatform& platform, ContextHandle context,
                          const char* objectName, char* distinguishedName, ObjectInfo& info) {
  return Status(platform, "NWDSReadObjectInfo", objectName,
                platform.client.NWDSReadObjectInfo(context, objectName, distinguishedName, info));
}

int GuardedAllocBuf(const RunPlatform& platform, HeldBuffer& buffer, const char* reportedName) {
  BufferHandle handle = 0;
  if (Status(platform, "NWDSAllocBuf", reportedName,
             platform.client.NWDSAllocBuf(kBufferSize, handle))) {
    return 1;
  }
  buffer = HeldBuffer(handle);
  return 0;
}

int GuardedInitBuf(const RunPlatform& platform, HeldBuffer& buffer, ContextHandle context,
                   std::uint32_t operation, const char* reportedName) {
  if (Status(platform, "NWDSInitBuf", reportedName,
             platform.client.NWDSInitBuf(context, operation, buffer.get()))) {
    // The run gives up on this buffer; releasing it here spares every caller the cleanup,
    // and the directory context then knows it is gone.
    buffer.Release(platform.client);
    return 1;
  }
  return 0;
}

int GuardedPutAttrName(const RunPlatform& platform, ContextHandle context, BufferHandle buffer,
                       const char* attributeName, const char* reportedName) {
  return Status(platform, "NWDSPutAttrName", reportedName,
                platform.client.NWDSPutAttrName(context, buffer, attributeName));
}

std::int32_t GuardedRead(const RunPlatform& platform, ContextHandle context, BufferHandle request,
                         BufferHandle reply, const char* objectName) {
  std::int32_t iterationHandle = kIterationStart;
  ResultCode result = platform.client.NWDSRead(context, objectName, kInfoAttributeNamesAndValues, 0,
                                               request, iterationHandle, reply);
  // The caller decides what a missing attribute means; it is no failure here.
  if (result == kNoSuchAttribute) return kNoSuchAttribute;
  // Only the first reply is ever read, so one that leaves values behind would pass part of
  // the attribute off as all of it.
  if (result == kSuccess && iterationHandle != kIterationStart) result = kReplyIncomplete;
  return Status(platform, "NWDSRead", objectName, result);
}

std::uint32_t GuardedGetAttrCount(const RunPlatform& platform, ContextHandle context,
                                  BufferHandle buffer, const char* reportedName) {
  std::uint32_t count = 0;
  if (Status(platform, "NWDSGetAttrCount", reportedName,
             platform.client.NWDSGetAttrCount(context, buffer, count))) {
    return 0;
  }
  return count;
}

std::uint32_t GuardedGetAttrName(const RunPlatform& platform, ContextHandle context,
                                 BufferHandle buffer, const char* reportedName, char* attributeName,
                                 std::uint32_t& valueCount) {
  // The library writes into a field of our own, so that a failed call cannot leave a
  // half-written name in the caller's.
  char name[kAttributeNameBytes] = {};
  std::uint32_t syntaxId = 0;
  if (Status(platform, "NWDSGetAttrName", reportedName,
             platform.client.NWDSGetAttrName(context, buffer, name, valueCount, syntaxId))) {
    return 0;
  }
  // Whatever the library wrote, the caller gets a terminated name.
  name[kAttributeNameBytes - 1] = '\0';
  std::memcpy(attributeName, name, kAttributeNameBytes);
  return syntaxId;
}

int GuardedComputeAttrValSize(const RunPlatform& platform, ContextHandle context,
                              BufferHandle buffer, std::uint32_t syntaxId, std::uint32_t& size,
                              const char* reportedName) {
  return Status(platform, "NWDSComputeAttrValSize", reportedName,
                platform.client.NWDSComputeAttrValSize(context, buffer, syntaxId, size));
}

int GuardedGetAttrVal(const RunPlatform& platform, ContextHandle context, BufferHandle buffer,
                      const char* reportedName, std::uint32_t syntaxId, void* value) {
  return Status(platform, "NWDSGetAttrVal", reportedName,
                platform.client.NWDSGetAttrVal(context, buffer, syntaxId, value));
}

int GuardedPutChange(const RunPlatform& platform, ContextHandle context, BufferHandle buffer,
                     std::uint32_t changeKind, const char* attributeName,
                     const char* reportedName) {
  return Status(platform, "NWDSPutChange", reportedName,
                platform.client.NWDSPutChange(context, buffer, changeKind, attributeName));
}

int GuardedPutAttrVal(const RunPlatform& platform, ContextHandle context, BufferHandle buffer,
                      std::uint32_t syntaxId, const char* reportedName, const void* value) {
  return Status(platform, "NWDSPutAttrVal", reportedName,
                platform.client.NWDSPutAttrVal(context, buffer, syntaxId, value));
}

int ModifyWithRetry(const RunPlatform& platform, ContextHandle context, BufferHandle changes,
                    const char* objectName) {
  // One iteration handle for every attempt, each getting it as the one before left it.
  std::int32_t iterationHandle = kIterationStart;
  const ResultCode result = CallWithRetry(platform.clock, kModifyRetry, [&] {
    return platform.client.NWDSModifyObject(context, objectName, iterationHandle, 0, changes);
  });
  return Status(platform, "NWDSModifyObject", objectName, result);
}

int OpenStreamWithRetry(const RunPlatform& platform, ContextHandle context, StreamEnd end,
                        const char* objectName, const char* attributeName, std::uint32_t mode,
                        StreamHandle& handle) {
  const RetryPolicy& policy =
      end == StreamEnd::kDestination ? kDestinationStreamRetry : kSourceStreamRetry;
  const ResultCode result = CallWithRetry(platform.clock, policy, [&] {
    return platform.client.NWDSOpenStream(context, objectName, attributeName, mode, handle);
  });
  return Status(platform, "NWDSOpenStream", objectName, result);
}

}  // namespace dsvalcpy::directory
