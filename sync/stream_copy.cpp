#include "sync/stream_copy.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "directory/error_line.h"
#include "directory/guarded_calls.h"

namespace dsvalcpy::sync {
namespace {

using directory::ResultCode;
using directory::StreamHandle;
using platform::Descriptor;

// The code the descriptor lines carry: the run-time library's failure result.
constexpr std::int32_t kDescriptorFailure = -1;

// Reads until `length` bytes have arrived. A read may deliver fewer bytes than asked; a
// read of 0 means the stream has ended. A stream that ends before its length is a failed
// read: copying what did arrive would pass off part of the stream as all of it.
[[nodiscard]] bool ReadWhole(platform::FileDescriptors& descriptors, Descriptor source,
                             std::byte* content, std::uint32_t length) {
  std::uint32_t arrived = 0;
  while (arrived < length) {
    const std::int32_t count = descriptors.Read(source, content + arrived, length - arrived);
    if (count <= 0 || static_cast<std::uint32_t>(count) > length - arrived) return false;
    arrived += static_cast<std::uint32_t>(count);
  }
  return true;
}

// Writes until all `length` bytes are stored. A write that stores nothing more would never
// finish, so it counts as a failed write.
[[nodiscard]] bool WriteWhole(platform::FileDescriptors& descriptors, Descriptor destination,
                              const std::byte* content, std::uint32_t length) {
  std::uint32_t stored = 0;
  while (stored < length) {
    const std::int32_t count = descriptors.Write(destination, content + stored, length - stored);
    if (count <= 0 || static_cast<std::uint32_t>(count) > length - stored) return false;
    stored += static_cast<std::uint32_t>(count);
  }
  return true;
}

}  // namespace

int ReadSourceStream(const directory::RunPlatform& platform, directory::ContextHandle context,
                     const char* sourceName, const char* destinationName, const char* attributeName,
                     RunHeap& heap, SourceStream& stream) {
  platform::FileDescriptors& descriptors = platform.descriptors;

  // The destination open gets a copy of the name of its own.
  const std::size_t nameBytes = std::strlen(attributeName) + 1;
  stream.attributeName = heap.Allocate(nameBytes);
  if (!stream.attributeName) {
    platform::Print(platform.output, "Error! %s -attribute name could not be allocated.\n",
                    destinationName);
    return 1;
  }
  std::memcpy(stream.attributeName.get(), attributeName, nameBytes);

  StreamHandle sourceHandle = 0;
  if (directory::OpenStreamWithRetry(platform, context, directory::StreamEnd::kSource, sourceName,
                                     attributeName, directory::kStreamModeRead,
                                     sourceHandle) != 0) {
    return 1;
  }
  // Flags 0: binary mode, so CR LF pairs, lone LF bytes and 0x1A bytes pass unchanged.
  const Descriptor source = descriptors.OpenOsfHandle(sourceHandle, 0);
  if (source == -1) {
    directory::PrintErrorLine(platform.output, sourceName, "_open_osfhandle", kDescriptorFailure);
    return 1;
  }
  const std::int32_t length = descriptors.FileLength(source);
  if (length < 0) {
    directory::PrintErrorLine(platform.output, sourceName, "read", kDescriptorFailure);
    return 1;
  }
  stream.length = static_cast<std::uint32_t>(length);
  if (stream.length > 0) {
    stream.content = heap.AllocatePages(stream.length);
    if (!stream.content) {
      platform::Print(platform.output, "Error! %s -stream of %u bytes could not be allocated.\n",
                      sourceName, static_cast<unsigned>(stream.length));
      return 1;
    }
    if (!ReadWhole(descriptors, source, stream.content.get(), stream.length)) {
      directory::PrintErrorLine(platform.output, sourceName, "read", kDescriptorFailure);
      return 1;
    }
  }
  // The source descriptor is not used again. It stays open, as does the destination's
  // after a write that worked, until the process ends.
  return 0;
}

int WriteDestinationStream(const directory::RunPlatform& platform, directory::ContextHandle context,
                           const char* destinationName, const SourceStream& stream) {
  platform::FileDescriptors& descriptors = platform.descriptors;
  StreamHandle destinationHandle = 0;
  if (directory::OpenStreamWithRetry(platform, context, directory::StreamEnd::kDestination,
                                     destinationName,
                                     reinterpret_cast<const char*>(stream.attributeName.get()),
                                     directory::kStreamModeWrite, destinationHandle) != 0) {
    return 1;
  }
  // Read-write with truncate sets none of the bits the wrapping looks at: binary mode,
  // no appending. The stream is emptied by the size change below, not by these flags.
  const Descriptor destination =
      descriptors.OpenOsfHandle(destinationHandle, platform::kOpenReadWriteTruncate);
  if (destination == -1) {
    directory::PrintErrorLine(platform.output, destinationName, "_open_osfhandle",
                              kDescriptorFailure);
    return 1;
  }
  // A destination longer than the source must lose its tail.
  const std::int32_t cut = descriptors.ChangeSize(destination, 0);
  if (cut != 0) {
    directory::PrintErrorLine(platform.output, destinationName, "_chsize", cut);
    // The line just printed is what the run reports; a close that fails as well adds
    // nothing to it.
    (void)descriptors.Close(destination);
    return 1;
  }
  if (stream.length == 0) return 0;
  if (!WriteWhole(descriptors, destination, stream.content.get(), stream.length)) {
    directory::PrintErrorLine(platform.output, destinationName, "write", kDescriptorFailure);
    // As after the size change: the write's line is the report, whatever the close gives.
    (void)descriptors.Close(destination);
    return 1;
  }
  return 0;
}

}  // namespace dsvalcpy::sync
