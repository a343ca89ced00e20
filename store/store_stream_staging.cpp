#include <cstdint>
#include <limits>
#include <utility>

#include "store/store.h"
#include "store/store_connection.h"

namespace dsvalcpy::store {
namespace {

using client::kBadStreamMode;
using client::kStreamFailed;
using directory::kNoSuchValue;
using directory::kSuccess;

// The most one descriptor call moves, as its 32-bit result can report it.
constexpr std::uint32_t kMaxTransfer = std::numeric_limits<std::int32_t>::max();

}  // namespace

// Content still staged when the store goes (the command leaves its descriptors open until
// it ends) becomes current now: it was written, and nothing is written after it.
Store::~Store() {
  // A clear still held goes now: whatever stopped the adds, it was asked for. Its result
  // has no one left to go to.
  (void)ApplyHeldClear();
  for (auto& [descriptor, stream] : open_) {
    if (stream.pending) (void)Publish(stream);
    if (!stream.name.empty()) connection_.streams().RemoveEntry(stream.name);
  }
  open_.clear();
}

ResultCode Store::Sync() {
  if (const ResultCode held = ApplyHeldClear(); held != kSuccess) return held;
  // The run is over: a stream it only emptied becomes current now, before the sync, so that
  // it too is on disk before the run reports.
  bool published = true;
  for (auto& [descriptor, stream] : open_) {
    if (stream.pending && !Publish(stream)) published = false;
  }
  if (!published) return client::kStreamFailed;
  // The files of streams the run's removals took away go once those are on disk.
  return connection_.SyncCommits() ? kSuccess : kStoreFailure;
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
  // A stream added and not yet written holds no content anybody gave it. While its writer is
  // at work it has no value yet for a reader, as on a replica that has not caught up, and a
  // run waits for it; a writer that is gone (killed, or its write failed) never gives it one,
  // so the stream is damaged, and a reader is told at once. Looked at before the open: the
  // marker goes only once the written content has the file's name, so a file opened after a
  // look that found none holds content somebody gave the stream.
  if (mode == directory::kStreamModeRead) {
    switch (connection_.streams().WritingOf(streamId)) {
      case StreamFolder::Writing::kAtWork:
        return kNoSuchValue;
      case StreamFolder::Writing::kGone:
        return kStreamFailed;
      case StreamFolder::Writing::kWritten:
        break;
    }
  }
  platform::File file = connection_.streams().Open(streamId, false);
  if (!file.IsOpen()) return kStreamFailed;
  // The number is the new file's: whatever this store still kept under it was closed
  // behind its back, and is not its to close again.
  if (const auto stale = open_.find(file.native()); stale != open_.end()) {
    (void)stale->second.handed.Release();  // closed already: the number is reused
    open_.erase(stale);
  }
  if (mode == directory::kStreamModeRead) {
    // The caller's until it wraps it (see OpenOsfHandle).
    handle = file.Release();
    return kSuccess;
  }
  // A writer works on a copy of its own, which becomes the stream's content only whole.
  StreamInUse stream;
  stream.writer = true;
  stream.streamId = streamId;
  stream.handed = connection_.streams().Stage(streamId, file, stream.name);
  // Only read from: a failed close loses nothing that the staged copy holds.
  (void)file.Close();
  if (!stream.handed.IsOpen()) return kStreamFailed;
  if (const auto stale = open_.find(stream.handed.native()); stale != open_.end()) {
    (void)stale->second.handed.Release();  // closed already: the number is reused
    open_.erase(stale);
  }
  handle = stream.handed.native();
  open_.emplace(handle, std::move(stream));
  return kSuccess;
}

void Store::Discard(StreamInUse& staged) {
  staged.pending = false;
  staged.failed = true;
  if (!staged.name.empty()) connection_.streams().RemoveEntry(staged.name);
  staged.name.clear();
}

bool Store::Publish(StreamInUse& staged) {
  if (PublishStaged(staged)) return true;
  Discard(staged);
  return false;
}

bool Store::PublishStaged(StreamInUse& staged) {
  staged.pending = false;
  // The data is on disk before the name says it is the stream's: a power cut after the
  // commit cannot leave the stream's name on bytes that never reached the disk.
  if (!files().SyncFile(staged.current(), platform::SyncDepth::kFull).ok()) return false;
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
  // Removed meanwhile (or unreadable): the content has no stream to become.
  if (found != SQLITE_ROW) return false;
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

bool Store::Restage(StreamInUse& staged) {
  platform::File copy = connection_.streams().Stage(staged.streamId, staged.current(), staged.name);
  if (!copy.IsOpen()) {
    // Nothing is staged: a later write must not land in the file that is current now.
    Discard(staged);
    return false;
  }
  staged.restaged = std::move(copy);
  return true;
}

Store::StreamInUse* Store::Find(platform::Descriptor descriptor) {
  const auto found = open_.find(descriptor);
  return found == open_.end() ? nullptr : &found->second;
}

platform::Descriptor Store::StoreDescriptors::OpenOsfHandle(platform::StreamHandle handle,
                                                            int flags) {
  StreamInUse* stream = store_.Find(handle);
  if (stream == nullptr) {
    // A reader's handle: the store takes it over, if it is an open file at all.
    platform::File file(store_.files(), handle);
    platform::FileFacts facts;
    if (!store_.files().FactsOfOpen(file, facts).ok()) {
      (void)file.Release();  // no open file: nothing of ours to close
      return -1;
    }
    StreamInUse reader;
    reader.handed = std::move(file);
    stream = &store_.open_.emplace(handle, std::move(reader)).first->second;
  }
  // Text mode has nothing to translate here: line ends and 0x1A bytes pass unchanged
  // either way. Every file of the store is closed in programs it starts.
  if ((flags & platform::kOpenAppend) != 0) stream->append = true;
  return handle;
}

std::int32_t Store::StoreDescriptors::FileLength(platform::Descriptor descriptor) {
  const StreamInUse* stream = store_.Find(descriptor);
  platform::FileFacts facts;
  if (stream == nullptr || !store_.files().FactsOfOpen(stream->current(), facts).ok() ||
      facts.size > kMaxTransfer) {
    return -1;
  }
  return static_cast<std::int32_t>(facts.size);
}

std::int32_t Store::StoreDescriptors::Read(platform::Descriptor descriptor, void* buffer,
                                           std::uint32_t count) {
  StreamInUse* stream = store_.Find(descriptor);
  if (stream == nullptr) return -1;
  std::size_t got = 0;
  if (!store_.files()
           .ReadAt(stream->current(), stream->position, buffer, std::min(count, kMaxTransfer), got)
           .ok()) {
    return -1;
  }
  stream->position += got;
  return static_cast<std::int32_t>(got);
}

std::int32_t Store::StoreDescriptors::ChangeSize(platform::Descriptor descriptor,
                                                 std::int32_t size) {
  StreamInUse* stream = store_.Find(descriptor);
  if (stream == nullptr || stream->failed || size < 0) return -1;
  if (stream->writer && stream->name.empty() && !store_.Restage(*stream)) return -1;
  if (!store_.files().Resize(stream->current(), static_cast<std::uint64_t>(size)).ok()) {
    if (stream->writer) store_.Discard(*stream);
    return -1;
  }
  if (stream->writer) stream->pending = true;
  return 0;
}

std::int32_t Store::StoreDescriptors::Write(platform::Descriptor descriptor, const void* buffer,
                                            std::uint32_t count) {
  StreamInUse* stream = store_.Find(descriptor);
  if (stream == nullptr || stream->failed) return -1;
  if (stream->writer && stream->name.empty() && !store_.Restage(*stream)) return -1;
  std::uint64_t offset = stream->position;
  if (stream->append) {
    platform::FileFacts facts;
    if (!store_.files().FactsOfOpen(stream->current(), facts).ok()) return -1;
    offset = facts.size;
  }
  // All of it, or the write fails: what becomes current is what the call was given. A
  // staged copy that took part of it (a full disk, a file-size limit) is thrown away.
  const std::string_view bytes(static_cast<const char*>(buffer), count);
  if (!store_.files().WriteAt(stream->current(), offset, bytes).ok()) {
    if (stream->writer) store_.Discard(*stream);
    return -1;
  }
  stream->position = offset + count;
  if (!stream->writer) return static_cast<std::int32_t>(count);
  stream->pending = true;
  return store_.Publish(*stream) ? static_cast<std::int32_t>(count) : -1;
}

std::int32_t Store::StoreDescriptors::Close(platform::Descriptor descriptor) {
  const auto found = store_.open_.find(descriptor);
  if (found == store_.open_.end()) return -1;
  StreamInUse& stream = found->second;
  bool published = true;
  if (stream.pending) published = store_.Publish(stream);
  if (!stream.name.empty()) store_.connection_.streams().RemoveEntry(stream.name);
  const bool restagedClosed = stream.restaged.Close();
  const bool closed = stream.handed.Close() && restagedClosed;
  store_.open_.erase(found);
  return published && closed ? 0 : -1;
}

}  // namespace dsvalcpy::store
