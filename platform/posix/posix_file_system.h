#pragma once

#include "platform/file_system.h"

namespace dsvalcpy::platform::posix {

// The file system through POSIX calls: a native handle is a file descriptor, opened
// close-on-exec, never becoming the controlling terminal; a folder's names are looked up
// relative to its descriptor (openat and the like), so that a folder renamed or replaced
// after it was opened cannot lead a name elsewhere.
class PosixFileSystem final : public FileSystem {
 public:
  Result OpenFolder(const std::string& path, Links links, Folder& folder) override;
  Result MakeFolder(const std::string& path, Mode mode) override;
  Result OpenForReading(const std::string& path, Links links, File& file) override;
  Result OpenAt(const Folder& folder, const std::string& name, Access access, File& file) override;
  Result CreateAt(const Folder& folder, const std::string& name, Access access, Mode mode,
                  File& file) override;
  Result FactsOf(const std::string& path, Links links, FileFacts& facts) override;
  Result FactsAt(const Folder& folder, const std::string& name, FileFacts& facts) override;
  Result FactsOfOpen(const Handle& handle, FileFacts& facts) override;
  Result SetMode(const Handle& handle, Mode mode) override;
  Result SetModeOf(const std::string& path, Mode mode) override;
  Result List(const Folder& folder, std::vector<std::string>& names) override;
  Result RenameAt(const Folder& folder, const std::string& from, const std::string& to) override;
  Result RemoveAt(const Folder& folder, const std::string& name) override;
  Result Remove(const std::string& path, EntryKind kind) override;
  Result Resolve(const std::string& path, std::string& resolved) override;
  Result ReadAt(const File& file, std::uint64_t offset, void* buffer, std::size_t count,
                std::size_t& got) override;
  Result ReadAll(const File& file, std::size_t limit, std::string& bytes) override;
  Result WriteAt(const File& file, std::uint64_t offset, std::string_view bytes) override;
  Result Resize(const File& file, std::uint64_t size) override;
  Result SyncFile(const File& file, SyncDepth depth) override;
  Result SyncFolder(const Folder& folder) override;
  Result Lock(const File& file, LockWait wait) override;
  bool Close(NativeHandle native) override;
  std::uint64_t ProcessNumber() override;
};

}  // namespace dsvalcpy::platform::posix
