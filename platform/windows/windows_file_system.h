#pragma once

#include <functional>
#include <string>

#include "platform/file_system.h"

namespace dsvalcpy::platform::windows {

// The file system through the Win32 calls: a native handle is a HANDLE, every file opened in
// binary (the bytes as they are), with all three share modes, so that another run can read,
// write, rename and remove names as it can on POSIX; reparse points (symbolic links,
// junctions) are never followed where a call refuses links. A folder's names are looked up
// under the path the system gives for the open folder, so that a folder renamed after it
// was opened still leads to its own entries. Permission modes become security descriptors:
// a mode without group or others bits gives a DACL that only the user is in.
class WindowsFileSystem final : public FileSystem {
 public:
  [[nodiscard]] Result OpenFolder(const std::string& path, Links links, Folder& folder) override;
  [[nodiscard]] Result MakeFolder(const std::string& path, Mode mode) override;
  [[nodiscard]] Result OpenForReading(const std::string& path, Links links, File& file) override;
  [[nodiscard]] Result OpenAt(const Folder& folder, const std::string& name, Access access,
                              File& file) override;
  [[nodiscard]] Result CreateAt(const Folder& folder, const std::string& name, Access access,
                                Mode mode, File& file) override;
  [[nodiscard]] Result FactsOf(const std::string& path, Links links, FileFacts& facts) override;
  [[nodiscard]] Result FactsAt(const Folder& folder, const std::string& name,
                               FileFacts& facts) override;
  [[nodiscard]] Result FactsOfOpen(const Handle& handle, FileFacts& facts) override;
  [[nodiscard]] Result SetMode(const Handle& handle, Mode mode) override;
  [[nodiscard]] Result SetModeOf(const std::string& path, Mode mode) override;
  [[nodiscard]] Result SetOwner(const Handle& handle, const OwnerIds& owner) override;
  [[nodiscard]] Result MayWrite(const std::string& path) override;
  [[nodiscard]] Result CallWithWorkingFolder(const std::string& path,
                                             const std::function<void()>& call) override;
  [[nodiscard]] Result List(const Folder& folder, std::vector<std::string>& names) override;
  [[nodiscard]] Result RenameAt(const Folder& folder, const std::string& from,
                                const std::string& to) override;
  [[nodiscard]] Result RemoveAt(const Folder& folder, const std::string& name) override;
  [[nodiscard]] Result Remove(const std::string& path, EntryKind kind) override;
  [[nodiscard]] Result Resolve(const std::string& path, std::string& resolved) override;
  [[nodiscard]] Result ReadAt(const File& file, std::uint64_t offset, void* buffer,
                              std::size_t count, std::size_t& got) override;
  [[nodiscard]] Result ReadAll(const File& file, std::size_t limit, std::string& bytes) override;
  [[nodiscard]] Result WriteAt(const File& file, std::uint64_t offset,
                               std::string_view bytes) override;
  [[nodiscard]] Result Resize(const File& file, std::uint64_t size) override;
  [[nodiscard]] Result SyncFile(const File& file, SyncDepth depth) override;
  [[nodiscard]] Result SyncFolder(const Folder& folder) override;
  [[nodiscard]] Result Lock(const File& file, LockWait wait) override;
  [[nodiscard]] bool Close(NativeHandle native) override;
  [[nodiscard]] std::uint64_t ProcessNumber() override;

 private:
  // The path of an open folder, with '/' between names; empty when the system cannot say.
  std::string FolderPath(const Folder& folder);
  std::string PathAt(const Folder& folder, const std::string& name);
};

}  // namespace dsvalcpy::platform::windows
