#include "store/stream_folder.h"

#include <charconv>

namespace dsvalcpy::store {
namespace {

using platform::Access;
using platform::EntryKind;
using platform::FileFacts;
using platform::Status;

constexpr std::string_view kStagedSuffix = ".new";
// Beside a stream's file while the stream, just added, has been given no content yet.
constexpr std::string_view kUnwrittenSuffix = ".unwritten";
constexpr std::size_t kCopyChunkBytes = 65536;

// A folder the user may trust: no other user can put links or files of theirs into it.
bool IsSafeFolder(const FileFacts& facts) {
  return facts.kind == EntryKind::kFolder && facts.trust == platform::Trust::kTrusted;
}

// Digits of a stream id: no sign, no leading zero.
std::int64_t IdOfDigits(std::string_view digits) {
  if (digits.empty() || digits.front() < '1' || digits.front() > '9') return -1;
  std::int64_t id = -1;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
  if (error != std::errc{} || end != digits.data() + digits.size()) return -1;
  return id;
}

}  // namespace

StreamFolder::Check StreamFolder::Attach() {
  if (folder_.IsOpen()) return Check::kSafe;
  platform::Folder folder;
  const platform::Result opened = files_.OpenFolder(path_, platform::Links::kRefuse, folder);
  if (!opened.ok()) {
    if (opened == Status::kMissing) return Check::kMissing;
    // A link, or a file, where the folder should be.
    if (opened == Status::kLink || opened == Status::kNotFolder) return Check::kUnsafe;
    // Another user's folder is refused as such, whether or not it could be opened.
    FileFacts facts;
    if (files_.FactsOf(path_, platform::Links::kRefuse, facts).ok() && !IsSafeFolder(facts)) {
      return Check::kUnsafe;
    }
    return Check::kFailed;
  }
  FileFacts facts;
  if (!files_.FactsOfOpen(folder, facts).ok() || !IsSafeFolder(facts)) return Check::kUnsafe;
  folder_ = std::move(folder);
  return Check::kSafe;
}

bool StreamFolder::Ensure() {
  if (folder_.IsOpen()) return true;
  const platform::Result made = files_.MakeFolder(path_, platform::kOwnerOnlyFolder);
  if (!made.ok() && made != Status::kExists) return false;
  if (Attach() != Check::kSafe) return false;
  if (made.ok() && !GiveToOwner(folder_)) {
    // A folder its owner could not use is none of the store's: made anew by the next run.
    folder_ = platform::Folder();
    (void)files_.Remove(path_, EntryKind::kFolder);
    return false;
  }
  return true;
}

bool StreamFolder::GiveToOwner(const platform::Handle& made) const {
  if (!owner_) return true;
  FileFacts facts;
  if (!files_.FactsOfOpen(made, facts).ok()) return false;
  // Only another user's process (root's) makes a file that is not the owner's; the group a
  // file of the owner's own process gets is left as the system gave it.
  return facts.ownerIds.user == owner_->user || files_.SetOwner(made, *owner_).ok();
}

std::string StreamFolder::NameOf(std::int64_t streamId) { return std::to_string(streamId); }

std::string StreamFolder::UnwrittenNameOf(std::int64_t streamId) {
  return NameOf(streamId) + std::string(kUnwrittenSuffix);
}

std::string StreamFolder::StagedNameOf(std::int64_t streamId) {
  return NameOf(streamId) + std::string(kStagedSuffix);
}

platform::File StreamFolder::MakeFile(const std::string& name, Access access,
                                      platform::Result& result) const {
  platform::File file;
  if (!folder_.IsOpen()) {
    result = {Status::kMissing, {}};
    return file;
  }
  result = files_.CreateAt(folder_, name, access, platform::kOwnerOnlyFile, file);
  if (result.ok() && !GiveToOwner(file)) {
    file = platform::File();
    RemoveName(name);
    result = {Status::kFailed, {}};
  }
  return file;
}

platform::File StreamFolder::Open(std::int64_t streamId, bool forWriting) const {
  platform::File file;
  if (folder_.IsOpen()) {
    (void)files_.OpenAt(folder_, NameOf(streamId), forWriting ? Access::kReadWrite : Access::kRead,
                        file);
  }
  return file;
}

// Whether anything is there under `name` (without following a link); what it is in `kind`.
bool StreamFolder::IsThere(const std::string& name, EntryKind* kind) const {
  FileFacts facts;
  if (!folder_.IsOpen() || !files_.FactsAt(folder_, name, facts).ok()) return false;
  if (kind != nullptr) *kind = facts.kind;
  return true;
}

void StreamFolder::RemoveName(const std::string& name) const {
  if (folder_.IsOpen()) (void)files_.RemoveAt(folder_, name);
}

bool StreamFolder::CreateEmpty(std::int64_t streamId) {
  if (!Ensure()) return false;
  const std::string name = NameOf(streamId);
  const std::string marker = UnwrittenNameOf(streamId);
  // Files left under these names by a run killed before its commit go first, so that the
  // new ones are made here, exclusively, and are nobody else's.
  RemoveName(name);
  RemoveName(marker);
  heldMarkers_.erase(streamId);
  platform::Result created;
  platform::File held = MakeFile(marker, Access::kWrite, created);
  // Waits only for a reader that looks whether the lock is held, which lets go at once.
  if (!held.IsOpen() || !files_.Lock(held, platform::LockWait::kWait).ok()) return false;
  heldMarkers_[streamId] = std::move(held);
  return MakeFile(name, Access::kWrite, created).IsOpen();
}

bool StreamFolder::IsUnwritten(std::int64_t streamId) const {
  return IsThere(UnwrittenNameOf(streamId), nullptr);
}

bool StreamFolder::MarkWritten(std::int64_t streamId) const {
  if (!folder_.IsOpen()) return false;
  // The marker goes before its lock: nobody finds it there with its writer gone.
  const platform::Result removed = files_.RemoveAt(folder_, UnwrittenNameOf(streamId));
  if (!removed.ok() && removed != Status::kMissing) return false;
  heldMarkers_.erase(streamId);
  return true;
}

StreamFolder::Writing StreamFolder::WritingOf(std::int64_t streamId) const {
  if (!IsUnwritten(streamId)) return Writing::kWritten;
  if (IsHeld(UnwrittenNameOf(streamId))) return Writing::kAtWork;
  // A writer of a stream that another process added works on a staged copy of its own.
  for (const std::string& entry : Entries()) {
    if (IsStagedName(entry) && IdOfEntry(entry) == streamId && IsHeld(entry)) {
      return Writing::kAtWork;
    }
  }
  // A writer that completed meanwhile removed the marker before it let go of the lock.
  return IsUnwritten(streamId) ? Writing::kGone : Writing::kWritten;
}

bool StreamFolder::Replace(std::int64_t streamId, std::string_view bytes) {
  if (!Ensure()) return false;
  const std::string target = NameOf(streamId);
  const std::string staged = StagedNameOf(streamId);
  RemoveName(staged);
  platform::Result created;
  platform::File file = MakeFile(staged, Access::kWrite, created);
  if (!file.IsOpen()) return false;
  // Locked while it is written, as every staged copy is: its writer is at work.
  if (!files_.Lock(file, platform::LockWait::kWait).ok()) {
    RemoveName(staged);
    return false;
  }
  // The bytes are on disk before the name is: a crash after the rename cannot leave the
  // stream's name on a file whose data never reached the disk.
  const bool written =
      files_.WriteAt(file, 0, bytes).ok() && files_.SyncFile(file, platform::SyncDepth::kFull).ok();
  const bool closed = file.Close();
  if (!written || !closed || !files_.RenameAt(folder_, staged, target).ok()) {
    RemoveName(staged);
    return false;
  }
  return MarkWritten(streamId);
}

bool StreamFolder::ReadAll(std::int64_t streamId, std::string& bytes) const {
  bytes.clear();
  const platform::File file = Open(streamId, false);
  if (!file.IsOpen()) return false;
  return files_.ReadAll(file, bytes.max_size(), bytes).ok();
}

platform::File StreamFolder::Stage(std::int64_t streamId, const platform::File& copyFrom,
                                   std::string& stagedName) {
  platform::File file;
  if (!Ensure()) return file;
  for (int attempt = 0; !file.IsOpen() && attempt < 100; ++attempt) {
    stagedName = NameOf(streamId) + "." + std::to_string(files_.ProcessNumber()) +
                 std::to_string(++stagedCount_) + std::string(kStagedSuffix);
    platform::Result created;
    file = MakeFile(stagedName, Access::kReadWrite, created);
    if (!file.IsOpen() && created != Status::kExists) return file;
  }
  if (!file.IsOpen()) return file;
  bool ok = files_.Lock(file, platform::LockWait::kWait).ok();
  std::string chunk(kCopyChunkBytes, '\0');
  for (std::uint64_t offset = 0; ok;) {
    std::size_t got = 0;
    ok = files_.ReadAt(copyFrom, offset, chunk.data(), chunk.size(), got).ok();
    if (!ok || got == 0) break;
    ok = files_.WriteAt(file, offset, std::string_view(chunk.data(), got)).ok();
    offset += got;
  }
  if (!ok) {
    RemoveName(stagedName);
    return platform::File();
  }
  return file;
}

bool StreamFolder::MakeCurrent(const std::string& stagedName, std::int64_t streamId) const {
  return folder_.IsOpen() && files_.RenameAt(folder_, stagedName, NameOf(streamId)).ok();
}

bool StreamFolder::SyncFolder() const {
  return folder_.IsOpen() && files_.SyncFolder(folder_).ok();
}

bool StreamFolder::IsHeld(const std::string& name) const {
  platform::File file;
  if (!folder_.IsOpen() || !files_.OpenAt(folder_, name, Access::kRead, file).ok()) return false;
  return files_.Lock(file, platform::LockWait::kTry) == Status::kHeld;
}

void StreamFolder::Remove(std::int64_t streamId) const {
  RemoveName(NameOf(streamId));
  RemoveName(UnwrittenNameOf(streamId));
  heldMarkers_.erase(streamId);
}

std::vector<std::string> StreamFolder::List(bool streamFilesOnly) const {
  std::vector<std::string> names;
  if (!folder_.IsOpen() || !files_.List(folder_, names).ok()) return {};
  if (streamFilesOnly) {
    std::erase_if(names, [&](const std::string& name) {
      EntryKind kind = EntryKind::kOther;
      return IdOfEntry(name) < 0 || !IsThere(name, &kind) || kind != EntryKind::kFile;
    });
  }
  return names;
}

std::vector<std::string> StreamFolder::Entries() const { return List(true); }

std::vector<std::string> StreamFolder::AllEntries() const { return List(false); }

void StreamFolder::RemoveEntry(const std::string& name) const { RemoveName(name); }

bool StreamFolder::IsStagedName(std::string_view name) {
  if (name.size() <= kStagedSuffix.size() ||
      name.substr(name.size() - kStagedSuffix.size()) != kStagedSuffix) {
    return false;
  }
  name.remove_suffix(kStagedSuffix.size());
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return IdOfDigits(name) > 0;
  return IdOfDigits(name.substr(0, dot)) > 0 && IdOfDigits(name.substr(dot + 1)) > 0;
}

std::int64_t StreamFolder::IdOfEntry(std::string_view name) {
  if (IsStagedName(name)) name = name.substr(0, name.find('.'));
  if (name.size() > kUnwrittenSuffix.size() &&
      name.substr(name.size() - kUnwrittenSuffix.size()) == kUnwrittenSuffix) {
    name.remove_suffix(kUnwrittenSuffix.size());
  }
  return IdOfDigits(name);
}

}  // namespace dsvalcpy::store
