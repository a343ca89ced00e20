/*
 * Passes file operations to an inner file system and keeps a text log of those that alter
 * something or sync it. A logging method builds its line from the arguments and runs the inner
 * call, then hands both to Logged, which appends the outcome. Opened files and folders go through
 * Adopt, which rebinds the handle to this object and stores a display name under its native
 * number. Later calls look the name up by that number until Close drops it.
 */
#include "tests/fakes/recording_file_system.h"

#include <cstdio>

namespace dsvalcpy::fakes {
namespace {

// Success adds nothing, so a line without a suffix means the call worked. The switch has no
// default, which lets a compiler warn when an enumerator is added; kFailed and a value outside the
// enum both end at the last return.
std::string StatusText(platform::Status status) {
  switch (status) {
    case platform::Status::kOk:
      return "";
    case platform::Status::kMissing:
      return ": missing";
    case platform::Status::kExists:
      return ": exists";
    case platform::Status::kLink:
      return ": link";
    case platform::Status::kNotFolder:
      return ": not a folder";
    case platform::Status::kNotFile:
      return ": not a file";
    case platform::Status::kHeld:
      return ": held";
    case platform::Status::kTooLong:
      return ": too long";
    case platform::Status::kFailed:
      break;
  }
  return ": failed";
}

std::string Octal(platform::Mode mode) {
  char text[16];
  // The cast gives %o the unsigned int it expects. Mode 448 prints as "700", with no leading zero,
  // and a 32-bit value needs at most 11 digits, so 16 bytes hold it with its terminator.
  std::snprintf(text, sizeof text, "%o", static_cast<unsigned>(mode));
  return text;
}

}  // namespace

std::string RecordingFileSystem::Shown(const std::string& path) const {
  // rfind with position 0 tests only the start of the path. With shownFrom_ "/tmp/t",
  // "/tmp/t/s/17" becomes "s/17"; "/tmp/tree" stays whole because the slash is part of the prefix,
  // and so does "/tmp/t" itself.
  if (path.rfind(shownFrom_ + "/", 0) == 0) return path.substr(shownFrom_.size() + 1);
  return path;
}

std::string RecordingFileSystem::NameOf(const platform::Handle& handle) const {
  const auto found = names_.find(handle.native());
  // A handle that did not come through Adopt has no name here and shows as its number, such as
  // "#7".
  return found == names_.end() ? "#" + std::to_string(handle.native()) : found->second;
}

std::string RecordingFileSystem::In(const platform::Folder& folder, const std::string& name) const {
  return NameOf(folder) + "/" + name;
}

template <typename Opened>
void RecordingFileSystem::Adopt(Opened& opened, const std::string& name) {
  // When the inner call opened nothing there is no handle to take over, so callers may adopt
  // without looking at the result first.
  if (!opened.IsOpen()) return;
  // Release comes first so that the old handle gives up the number without closing it. The new
  // handle carries the same number but belongs to this object, whose Close can then drop the name.
  // An older name under that number is overwritten.
  const platform::NativeHandle native = opened.Release();
  names_[native] = name;
  opened = Opened(*this, native);
}

platform::Result RecordingFileSystem::Logged(std::string line, platform::Result result) {
  // The inner call was an argument, so it has already returned here and the line carries its real
  // status; failed calls are logged too.
  log_.push_back(std::move(line) + StatusText(result.status));
  return result;
}

platform::Result RecordingFileSystem::OpenFolder(const std::string& path, platform::Links links,
                                                 platform::Folder& folder) {
  platform::Result result = inner_.OpenFolder(path, links, folder);
  Adopt(folder, Shown(path));
  return result;
}

platform::Result RecordingFileSystem::MakeFolder(const std::string& path, platform::Mode mode) {
  return Logged("make folder " + Shown(path) + " " + Octal(mode), inner_.MakeFolder(path, mode));
}

platform::Result RecordingFileSystem::OpenForReading(const std::string& path, platform::Links links,
                                                     platform::File& file) {
  platform::Result result = inner_.OpenForReading(path, links, file);
  Adopt(file, Shown(path));
  return result;
}

platform::Result RecordingFileSystem::OpenAt(const platform::Folder& folder,
                                             const std::string& name, platform::Access access,
                                             platform::File& file) {
  // Opening leaves no line, whatever `access` asks for; changes made through the file do.
  platform::Result result = inner_.OpenAt(folder, name, access, file);
  Adopt(file, In(folder, name));
  return result;
}

platform::Result RecordingFileSystem::CreateAt(const platform::Folder& folder,
                                               const std::string& name, platform::Access access,
                                               platform::Mode mode, platform::File& file) {
  platform::Result result =
      Logged("create " + In(folder, name), inner_.CreateAt(folder, name, access, mode, file));
  Adopt(file, In(folder, name));
  return result;
}

platform::Result RecordingFileSystem::FactsOf(const std::string& path, platform::Links links,
                                              platform::FileFacts& facts) {
  return inner_.FactsOf(path, links, facts);
}

platform::Result RecordingFileSystem::FactsAt(const platform::Folder& folder,
                                              const std::string& name, platform::FileFacts& facts) {
  return inner_.FactsAt(folder, name, facts);
}

platform::Result RecordingFileSystem::FactsOfOpen(const platform::Handle& handle,
                                                  platform::FileFacts& facts) {
  return inner_.FactsOfOpen(handle, facts);
}

platform::Result RecordingFileSystem::SetMode(const platform::Handle& handle, platform::Mode mode) {
  return Logged("mode " + NameOf(handle) + " " + Octal(mode), inner_.SetMode(handle, mode));
}

platform::Result RecordingFileSystem::SetModeOf(const std::string& path, platform::Mode mode) {
  return Logged("mode " + Shown(path) + " " + Octal(mode), inner_.SetModeOf(path, mode));
}

platform::Result RecordingFileSystem::SetOwner(const platform::Handle& handle,
                                               const platform::OwnerIds& owner) {
  return Logged("owner " + NameOf(handle) + " " + std::to_string(owner.user) + ":" +
                    std::to_string(owner.group),
                inner_.SetOwner(handle, owner));
}

platform::Result RecordingFileSystem::List(const platform::Folder& folder,
                                           std::vector<std::string>& names) {
  return inner_.List(folder, names);
}

platform::Result RecordingFileSystem::RenameAt(const platform::Folder& folder,
                                               const std::string& from, const std::string& to) {
  // names_ is left alone: a file opened as "s/17.new" keeps that name in later lines, even after
  // its rename to "s/17".
  return Logged("rename " + In(folder, from) + " " + In(folder, to),
                inner_.RenameAt(folder, from, to));
}

platform::Result RecordingFileSystem::RemoveAt(const platform::Folder& folder,
                                               const std::string& name) {
  return Logged("remove " + In(folder, name), inner_.RemoveAt(folder, name));
}

platform::Result RecordingFileSystem::Remove(const std::string& path, platform::EntryKind kind) {
  return Logged(std::string(kind == platform::EntryKind::kFolder ? "remove folder " : "remove ") +
                    Shown(path),
                inner_.Remove(path, kind));
}

platform::Result RecordingFileSystem::MayWrite(const std::string& path) {
  return inner_.MayWrite(path);
}

platform::Result RecordingFileSystem::Resolve(const std::string& path, std::string& resolved) {
  return inner_.Resolve(path, resolved);
}

platform::Result RecordingFileSystem::ReadAt(const platform::File& file, std::uint64_t offset,
                                             void* buffer, std::size_t count, std::size_t& got) {
  return inner_.ReadAt(file, offset, buffer, count, got);
}

platform::Result RecordingFileSystem::ReadAll(const platform::File& file, std::size_t limit,
                                              std::string& bytes) {
  return inner_.ReadAll(file, limit, bytes);
}

platform::Result RecordingFileSystem::WriteAt(const platform::File& file, std::uint64_t offset,
                                              std::string_view bytes) {
  // Logs the offset and the length asked for, not the bytes, so a test of the content has to look
  // at the file itself.
  return Logged(
      "write " + NameOf(file) + " @" + std::to_string(offset) + " " + std::to_string(bytes.size()),
      inner_.WriteAt(file, offset, bytes));
}

platform::Result RecordingFileSystem::Resize(const platform::File& file, std::uint64_t size) {
  return Logged("resize " + NameOf(file) + " " + std::to_string(size), inner_.Resize(file, size));
}

platform::Result RecordingFileSystem::SyncFile(const platform::File& file,
                                               platform::SyncDepth depth) {
  return Logged(
      std::string(depth == platform::SyncDepth::kData ? "sync data " : "sync ") + NameOf(file),
      inner_.SyncFile(file, depth));
}

platform::Result RecordingFileSystem::SyncFolder(const platform::Folder& folder) {
  return Logged("sync folder " + NameOf(folder), inner_.SyncFolder(folder));
}

platform::Result RecordingFileSystem::Lock(const platform::File& file, platform::LockWait wait) {
  return inner_.Lock(file, wait);
}

platform::Result RecordingFileSystem::CallWithWorkingFolder(const std::string& path,
                                                            const std::function<void()>& call) {
  // Leaves no line of its own; operations that `call` makes on this object add theirs as usual.
  return inner_.CallWithWorkingFolder(path, call);
}

bool RecordingFileSystem::Close(platform::NativeHandle native) {
  // Erased before the inner close, because the number can be given out again once it is free and a
  // stale name would label the wrong file. The name goes even when the close fails.
  names_.erase(native);
  return inner_.Close(native);
}

std::uint64_t RecordingFileSystem::ProcessNumber() { return inner_.ProcessNumber(); }

}  // namespace dsvalcpy::fakes
