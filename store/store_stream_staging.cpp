#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

#include "store/store.h"
#include "store/store_connection.h"

namespace dsvalcpy::store {
namespace {

using client::kBadStreamMode;
using client::kStreamFailed;
using directory::kNoSuchValue;
using directory::kSuccess;

}  // namespace

// Content still staged when the store goes (the command leaves its descriptors open until
// it ends) becomes current now: it was written, and nothing is written after it.
Store::~Store() {
  // A clear still held goes now: whatever stopped the adds, it was asked for. Its result
  // has no one left to go to.
  (void)ApplyHeldClear();
  for (auto& [fd, staged] : staged_) {
    if (staged.pending) (void)Publish(fd, staged);
    if (!staged.name.empty()) connection_.streams().RemoveEntry(staged.name);
    ::close(fd);
  }
}

ResultCode Store::Sync() {
  if (const ResultCode held = ApplyHeldClear(); held != kSuccess) return held;
  // The run is over: a stream it only emptied becomes current now, before the sync, so that
  // it too is on disk before the run reports.
  bool published = true;
  for (auto& [fd, staged] : staged_) {
    if (staged.pending && !Publish(fd, staged)) published = false;
  }
  if (!published) return client::kStreamFailed;
  return connection_.database().SyncLog() ? kSuccess : kStoreFailure;
}

ResultCode Store::OpenStream(std::string_view objectName, std::string_view attributeName,
                             std::uint32_t mode, directory::StreamHandle& handle) {
  if (mode != directory::kStreamModeRead && mode != directory::kStreamModeWrite) {
    return kBadStreamMode;
  }
  if (const ResultCode held = ApplyHeldClear(); held != kSuccess) return held;
  std::int64_t streamId = 0;
  {
    ReadTransaction transaction(connection_.database());
    const int result = transaction.Begin();
    if (result != SQLITE_OK) return CodeOfSqliteResult(result);
    const ResultCode code = connection_.FindStream(objectName, attributeName, streamId);
    if (code != kSuccess) return code;
  }
  // A stream added and not yet written holds no content anybody gave it: to a reader it has
  // no value yet, as on a replica that has not caught up, and a run waits for it. Looked at
  // before the open: the marker goes only once the written content has the file's name, so
  // a file opened after a look that found none holds content somebody gave the stream.
  if (mode == directory::kStreamModeRead && connection_.streams().IsUnwritten(streamId))
    return kNoSuchValue;
  const int fd = connection_.streams().Open(streamId, false);
  if (fd < 0) return kStreamFailed;
  if (mode == directory::kStreamModeRead) {
    handle = fd;
    return kSuccess;
  }
  // A writer works on a copy of its own, which becomes the stream's content only whole.
  StagedStream staged{streamId, {}, false};
  const int stagedFd = connection_.streams().Stage(streamId, fd, staged.name);
  ::close(fd);
  if (stagedFd < 0) return kStreamFailed;
  staged_[stagedFd] = std::move(staged);
  handle = stagedFd;
  return kSuccess;
}

bool Store::Publish(int fd, StagedStream& staged) {
  staged.pending = false;
  // The data is on disk before the name says it is the stream's: a power cut after the
  // commit cannot leave the stream's name on bytes that never reached the disk.
  if (::fsync(fd) != 0) return false;
  Record("sync stream");
  WriteTransaction transaction(connection_.database());
  if (transaction.Begin() != SQLITE_OK) return false;
  Record("begin");
  Statement exists;
  if (exists.Prepare(connection_.database().handle(), "SELECT 1 FROM streams WHERE id = ?") !=
      SQLITE_OK) {
    return false;
  }
  exists.BindInt64(1, staged.streamId);
  const int found = exists.Step();
  exists = Statement();
  if (found != SQLITE_ROW) {
    // Removed meanwhile (or unreadable): the content has no stream to become.
    if (found == SQLITE_DONE) {
      connection_.streams().RemoveEntry(staged.name);
      staged.name.clear();
    }
    return false;
  }
  if (!connection_.streams().MakeCurrent(staged.name, staged.streamId)) return false;
  Record("rename");
  staged.name.clear();
  if (!connection_.streams().MarkWritten(staged.streamId)) return false;
  if (!connection_.streams().SyncFolder()) return false;
  Record("sync folder");
  if (transaction.Commit() != SQLITE_OK) return false;
  Record("commit");
  return true;
}

bool Store::Restage(int fd, StagedStream& staged) {
  const off_t position = ::lseek(fd, 0, SEEK_CUR);
  const int status = ::fcntl(fd, F_GETFL);
  if (position < 0 || status == -1) return false;
  const int copy = connection_.streams().Stage(staged.streamId, fd, staged.name);
  if (copy < 0) return false;
  const bool moved = ::dup2(copy, fd) == fd;
  ::close(copy);
  return moved && ::fcntl(fd, F_SETFL, status & O_APPEND) != -1 &&
         ::lseek(fd, position, SEEK_SET) == position;
}

platform::Descriptor Store::StoreDescriptors::OpenOsfHandle(platform::StreamHandle handle,
                                                            int flags) {
  return posix_.OpenOsfHandle(handle, flags);
}

std::int32_t Store::StoreDescriptors::FileLength(platform::Descriptor descriptor) {
  return posix_.FileLength(descriptor);
}

std::int32_t Store::StoreDescriptors::Read(platform::Descriptor descriptor, void* buffer,
                                           std::uint32_t count) {
  return posix_.Read(descriptor, buffer, count);
}

std::int32_t Store::StoreDescriptors::ChangeSize(platform::Descriptor descriptor,
                                                 std::int32_t size) {
  const auto staged = store_.staged_.find(static_cast<int>(descriptor));
  if (staged == store_.staged_.end()) return posix_.ChangeSize(descriptor, size);
  if (staged->second.name.empty() && !store_.Restage(staged->first, staged->second)) return -1;
  const std::int32_t result = posix_.ChangeSize(descriptor, size);
  if (result == 0) staged->second.pending = true;
  return result;
}

std::int32_t Store::StoreDescriptors::Write(platform::Descriptor descriptor, const void* buffer,
                                            std::uint32_t count) {
  const auto staged = store_.staged_.find(static_cast<int>(descriptor));
  if (staged == store_.staged_.end()) return posix_.Write(descriptor, buffer, count);
  if (staged->second.name.empty() && !store_.Restage(staged->first, staged->second)) return -1;
  // All of it, or the write fails: what becomes current is what the call was given.
  std::uint32_t written = 0;
  while (written < count) {
    const std::int32_t n =
        posix_.Write(descriptor, static_cast<const char*>(buffer) + written, count - written);
    if (n <= 0) return -1;
    written += static_cast<std::uint32_t>(n);
  }
  staged->second.pending = true;
  return store_.Publish(staged->first, staged->second) ? static_cast<std::int32_t>(count) : -1;
}

std::int32_t Store::StoreDescriptors::Close(platform::Descriptor descriptor) {
  const auto staged = store_.staged_.find(static_cast<int>(descriptor));
  if (staged == store_.staged_.end()) return posix_.Close(descriptor);
  bool published = true;
  if (staged->second.pending) published = store_.Publish(staged->first, staged->second);
  if (!staged->second.name.empty()) store_.connection_.streams().RemoveEntry(staged->second.name);
  store_.staged_.erase(staged);
  const std::int32_t closed = posix_.Close(descriptor);
  return published ? closed : -1;
}

}  // namespace dsvalcpy::store
