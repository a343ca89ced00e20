/*
 * Keeps each open stream as an in-memory copy of an attribute value, keyed by a handle number that
 * later serves as the descriptor too. Open comes first, then OpenOsfHandle; until then the other
 * descriptor calls return -1. Reads move through the copy, while size changes and writes build a
 * new one and swap it in once the store has accepted it. Closing drops the entry, and its number
 * is not given out again because the counter only rises.
 */
#include "ldap/stream_descriptors.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace dsvalcpy::ldap {

namespace {

// Lengths and counts are returned as signed 32-bit numbers with -1 for failure, so this is the
// largest that can be reported.
constexpr std::size_t kMaxCount = std::numeric_limits<std::int32_t>::max();

}  // namespace

platform::StreamHandle StreamDescriptors::Open(std::string dn, std::string attribute,
                                               std::string bytes, bool writable) {
  const std::intptr_t handle = nextHandle_++;
  streams_.emplace(handle, Stream{std::move(dn), std::move(attribute), std::move(bytes), 0,
                                  writable, false, false});
  return handle;
}

// The pointer stays valid while other streams are opened or closed, since map nodes do not move;
// it ends with this stream's own Close.
StreamDescriptors::Stream* StreamDescriptors::Wrapped(platform::Descriptor descriptor) {
  auto found = streams_.find(descriptor);
  if (found == streams_.end() || !found->second.wrapped) return nullptr;
  return &found->second;
}

bool StreamDescriptors::Store(Stream& stream, std::string bytes) {
  // The store goes first: on a refusal the local copy still matches what was last accepted, and
  // `bytes` must be read before the move below.
  if (store_.ReplaceStreamValue(stream.dn, stream.attribute, bytes) != directory::kSuccess) {
    return false;
  }
  stream.bytes = std::move(bytes);
  return true;
}

platform::Descriptor StreamDescriptors::OpenOsfHandle(platform::StreamHandle handle, int flags) {
  auto found = streams_.find(handle);
  // A handle can be wrapped only once; a second attempt fails rather than giving two descriptors
  // one position.
  if (found == streams_.end() || found->second.wrapped) return -1;
  if ((flags & platform::kOpenText) != 0) return -1;
  found->second.wrapped = true;
  found->second.append = (flags & platform::kOpenAppend) != 0;
  return handle;
}

std::int32_t StreamDescriptors::FileLength(platform::Descriptor descriptor) {
  const Stream* stream = Wrapped(descriptor);
  if (stream == nullptr || stream->bytes.size() > kMaxCount) return -1;
  return static_cast<std::int32_t>(stream->bytes.size());
}

std::int32_t StreamDescriptors::Read(platform::Descriptor descriptor, void* buffer,
                                     std::uint32_t count) {
  Stream* stream = Wrapped(descriptor);
  if (stream == nullptr || (buffer == nullptr && count > 0)) return -1;
  // Besides the plain end, this catches a position left beyond it by a shrink, where the unsigned
  // subtraction below would wrap round.
  if (stream->position >= stream->bytes.size()) return 0;
  const std::size_t moved =
      std::min({std::size_t{count}, stream->bytes.size() - stream->position, kMaxCount});
  std::memcpy(buffer, stream->bytes.data() + stream->position, moved);
  stream->position += moved;
  return static_cast<std::int32_t>(moved);
}

std::int32_t StreamDescriptors::ChangeSize(platform::Descriptor descriptor, std::int32_t size) {
  Stream* stream = Wrapped(descriptor);
  if (stream == nullptr || !stream->writable || size < 0) return -1;
  std::string bytes = stream->bytes;
  bytes.resize(static_cast<std::size_t>(size), '\0');
  return Store(*stream, std::move(bytes)) ? 0 : -1;
}

std::int32_t StreamDescriptors::Write(platform::Descriptor descriptor, const void* buffer,
                                      std::uint32_t count) {
  Stream* stream = Wrapped(descriptor);
  if (stream == nullptr || !stream->writable || (buffer == nullptr && count > 0)) return -1;
  const std::size_t moved = std::min(std::size_t{count}, kMaxCount);
  // Append mode ignores the position: with 10 bytes held and the position at 4, writing 3 bytes
  // fills 10 to 12 and leaves the position at 13.
  const std::size_t at = stream->append ? stream->bytes.size() : stream->position;
  std::string bytes = stream->bytes;
  // A position past the end, left by a size change, fills the gap with zero bytes as a
  // file would.
  if (bytes.size() < at + moved) bytes.resize(at + moved, '\0');
  if (moved > 0) bytes.replace(at, moved, static_cast<const char*>(buffer), moved);
  if (!Store(*stream, std::move(bytes))) return -1;
  stream->position = at + moved;
  return static_cast<std::int32_t>(moved);
}

std::int32_t StreamDescriptors::Close(platform::Descriptor descriptor) {
  auto found = streams_.find(descriptor);
  if (found == streams_.end() || !found->second.wrapped) return -1;
  streams_.erase(found);
  return 0;
}

}  // namespace dsvalcpy::ldap
