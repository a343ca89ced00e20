/*
 * Forwards file-system calls to the wrapped file system and, when a change or sync below the
 * recorded folder succeeds, adds the matching operation to the recording. The two sides meet in
 * opened_, keyed by native handle: the opening calls fill it through Adopt, later calls look their
 * handle up in it, and Close takes the entry out. Calls that name a whole path ask the recording
 * where that path lies. The real call goes first, so a failed change leaves no operation, and the
 * caller gets the real result either way.
 */
#include "tests/crash/effect_recording_file_system.h"

#include <utility>

namespace dsvalcpy::testing_crash {

using platform::Result;

// Also empty for a handle that opened_ does not hold and for a file's handle, whose entry is not
// marked as inside. The folder "tree.db.streams" and the name "3" give "tree.db.streams/3", the
// form of path the recording works with.
std::optional<std::string> EffectRecordingFileSystem::In(const platform::Folder& folder,
                                                         const std::string& name) const {
  const auto found = opened_.find(folder.native());
  if (found == opened_.end() || !found->second.inside) return std::nullopt;
  return Join(found->second.folder, name);
}

// A folder's entry holds -1 as well. Callers pass the -1 on, since it is the recording's own mark
// for a file it does not record.
int EffectRecordingFileSystem::FileOf(const platform::Handle& handle) const {
  const auto found = opened_.find(handle.native());
  return found == opened_.end() ? -1 : found->second.file;
}

// Puts this object between the caller and a handle the inner file system has just given out, so
// that closing the handle comes to Close here and the entry in opened_ goes with it.
template <typename Handle>
void EffectRecordingFileSystem::Adopt(Handle& handle, Opened opened) {
  // A failed opening leaves the handle closed. The check here lets the opening calls use Adopt
  // without looking at their result first.
  if (!handle.IsOpen()) return;
  // The number has to leave the old handle before that handle is assigned over; otherwise the
  // assignment would find it still owning an open descriptor.
  const platform::NativeHandle native = handle.Release();
  // This assigns instead of inserting: the system reuses handle numbers, and the facts of the new
  // opening must win.
  opened_[native] = std::move(opened);
  handle = Handle(*this, native);
}

Result EffectRecordingFileSystem::OpenFolder(const std::string& path, platform::Links links,
                                             platform::Folder& folder) {
  Result result = inner_.OpenFolder(path, links, folder);
  const std::optional<std::string> inside = effects_.Inside(path);
  // Outside folders get an entry too. The flag is what tells them apart from the top folder,
  // because both have an empty path here.
  Adopt(folder, {-1, true, inside.has_value(), inside.value_or("")});
  return result;
}

Result EffectRecordingFileSystem::MakeFolder(const std::string& path, platform::Mode mode) {
  Result result = inner_.MakeFolder(path, mode);
  const std::optional<std::string> inside = effects_.Inside(path);
  if (result.ok() && inside) effects_.MakeFolder(*inside, Asker::kFileSystem);
  return result;
}

Result EffectRecordingFileSystem::OpenForReading(const std::string& path, platform::Links links,
                                                 platform::File& file) {
  Result result = inner_.OpenForReading(path, links, file);
  const std::optional<std::string> inside = effects_.Inside(path);
  // Reading changes nothing, but the identity is kept all the same, so that a later sync through
  // this handle is recorded for the right file.
  Adopt(file, {inside ? effects_.FileNamed(*inside) : -1, false, false, ""});
  return result;
}

Result EffectRecordingFileSystem::OpenAt(const platform::Folder& folder, const std::string& name,
                                         platform::Access access, platform::File& file) {
  Result result = inner_.OpenAt(folder, name, access, file);
  const std::optional<std::string> inside = In(folder, name);
  // The identity is looked up once, at opening. If "a" is file 4 now and is later renamed to "b",
  // calls through this handle still concern file 4.
  Adopt(file, {inside ? effects_.FileNamed(*inside) : -1, false, false, ""});
  return result;
}

Result EffectRecordingFileSystem::CreateAt(const platform::Folder& folder, const std::string& name,
                                           platform::Access access, platform::Mode mode,
                                           platform::File& file) {
  Result result = inner_.CreateAt(folder, name, access, mode, file);
  const std::optional<std::string> inside = In(folder, name);
  // Create runs before the caller gets the handle, so the recording holds the new file ahead of
  // any write to it. A file made outside the folder is adopted with -1.
  const int made = result.ok() && inside ? effects_.Create(*inside, Asker::kFileSystem) : -1;
  Adopt(file, {made, false, false, ""});
  return result;
}

Result EffectRecordingFileSystem::FactsOf(const std::string& path, platform::Links links,
                                          platform::FileFacts& facts) {
  return inner_.FactsOf(path, links, facts);
}

Result EffectRecordingFileSystem::FactsAt(const platform::Folder& folder, const std::string& name,
                                          platform::FileFacts& facts) {
  return inner_.FactsAt(folder, name, facts);
}

Result EffectRecordingFileSystem::FactsOfOpen(const platform::Handle& handle,
                                              platform::FileFacts& facts) {
  return inner_.FactsOfOpen(handle, facts);
}

// Permissions are no part of the model: every state is written with the store's own.
Result EffectRecordingFileSystem::SetMode(const platform::Handle& handle, platform::Mode mode) {
  return inner_.SetMode(handle, mode);
}

Result EffectRecordingFileSystem::SetModeOf(const std::string& path, platform::Mode mode) {
  return inner_.SetModeOf(path, mode);
}

// A question, no change: nothing to record.
Result EffectRecordingFileSystem::MayWrite(const std::string& path) {
  return inner_.MayWrite(path);
}

// Like a mode, an owner is no content a power cut could lose part of: not recorded.
Result EffectRecordingFileSystem::SetOwner(const platform::Handle& handle,
                                           const platform::OwnerIds& owner) {
  return inner_.SetOwner(handle, owner);
}

Result EffectRecordingFileSystem::List(const platform::Folder& folder,
                                       std::vector<std::string>& names) {
  return inner_.List(folder, names);
}

Result EffectRecordingFileSystem::RenameAt(const platform::Folder& folder, const std::string& from,
                                           const std::string& to) {
  Result result = inner_.RenameAt(folder, from, to);
  const std::optional<std::string> source = In(folder, from);
  const std::optional<std::string> target = In(folder, to);
  // Both names lie in the same folder, so either both are inside or neither is. The recording's
  // names have to follow the disk, or a later OpenAt of the new name would get the wrong identity.
  if (result.ok() && source && target) effects_.Rename(*source, *target, Asker::kFileSystem);
  return result;
}

Result EffectRecordingFileSystem::RemoveAt(const platform::Folder& folder,
                                           const std::string& name) {
  Result result = inner_.RemoveAt(folder, name);
  const std::optional<std::string> inside = In(folder, name);
  if (result.ok() && inside) effects_.Remove(*inside, Asker::kFileSystem);
  return result;
}

Result EffectRecordingFileSystem::Remove(const std::string& path, platform::EntryKind kind) {
  Result result = inner_.Remove(path, kind);
  const std::optional<std::string> inside = effects_.Inside(path);
  // The kind is not passed on: removing a folder and removing a file give the same operation.
  if (result.ok() && inside) effects_.Remove(*inside, Asker::kFileSystem);
  return result;
}

Result EffectRecordingFileSystem::Resolve(const std::string& path, std::string& resolved) {
  return inner_.Resolve(path, resolved);
}

Result EffectRecordingFileSystem::ReadAt(const platform::File& file, std::uint64_t offset,
                                         void* buffer, std::size_t count, std::size_t& got) {
  return inner_.ReadAt(file, offset, buffer, count, got);
}

Result EffectRecordingFileSystem::ReadAll(const platform::File& file, std::size_t limit,
                                          std::string& bytes) {
  return inner_.ReadAll(file, limit, bytes);
}

Result EffectRecordingFileSystem::WriteAt(const platform::File& file, std::uint64_t offset,
                                          std::string_view bytes) {
  Result result = inner_.WriteAt(file, offset, bytes);
  // The bytes go in as one operation, and only when the whole call reported success.
  if (result.ok()) effects_.Write(FileOf(file), offset, bytes, Asker::kFileSystem);
  return result;
}

Result EffectRecordingFileSystem::Resize(const platform::File& file, std::uint64_t size) {
  Result result = inner_.Resize(file, size);
  if (result.ok()) effects_.Resize(FileOf(file), size, Asker::kFileSystem);
  return result;
}

Result EffectRecordingFileSystem::SyncFile(const platform::File& file, platform::SyncDepth depth) {
  Result result = inner_.SyncFile(file, depth);
  // The depth is left out of the recording, so a successful sync counts the same at each depth.
  if (result.ok()) effects_.SyncFile(FileOf(file), Asker::kFileSystem);
  return result;
}

Result EffectRecordingFileSystem::SyncFolder(const platform::Folder& folder) {
  Result result = inner_.SyncFolder(folder);
  // The entry is read directly because In needs a name to join, and here the folder itself is
  // meant. The top folder is recorded under its empty path.
  const auto found = opened_.find(folder.native());
  if (result.ok() && found != opened_.end() && found->second.inside) {
    effects_.SyncFolder(found->second.folder, Asker::kFileSystem);
  }
  return result;
}

Result EffectRecordingFileSystem::Lock(const platform::File& file, platform::LockWait wait) {
  return inner_.Lock(file, wait);
}

platform::Result EffectRecordingFileSystem::CallWithWorkingFolder(
    const std::string& path, const std::function<void()>& call) {
  return inner_.CallWithWorkingFolder(path, call);
}

// The entry goes before the number is given back, as the system may hand that number out again at
// the next opening. A number without an entry is simply closed.
bool EffectRecordingFileSystem::Close(platform::NativeHandle native) {
  opened_.erase(native);
  return inner_.Close(native);
}

std::uint64_t EffectRecordingFileSystem::ProcessNumber() { return inner_.ProcessNumber(); }

}  // namespace dsvalcpy::testing_crash
