#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace dsvalcpy::fakes {

// A file system that hands every call to another one (the real one, in a temporary
// folder) and logs each call that changes a file or folder, or makes a change durable, in
// order, one line each with its outcome:
//   "make folder s 700", "create s/17", "write s/17.new @0 3", "resize s/17 0",
//   "rename s/17.new s/17", "remove s/17.unwritten: missing", "sync s/17",
//   "sync folder s", "mode tree.db 600", "owner s/17 1000:1000",
//   "remove tree.db-wal: missing".
// Paths are shown from `shownFrom` on (the test's folder and a slash left off); a file
// opened in a folder is shown as the folder's path, a slash and its name. Handles it
// gives out are its own, so that it knows which file each later call is about.
class RecordingFileSystem final : public platform::FileSystem {
 public:
  RecordingFileSystem(platform::FileSystem& inner, std::string shownFrom)
      : inner_(inner), shownFrom_(std::move(shownFrom)) {}

  const std::vector<std::string>& Log() const { return log_; }
  void ClearLog() { log_.clear(); }

  platform::Result OpenFolder(const std::string& path, platform::Links links,
                              platform::Folder& folder) override;
  platform::Result MakeFolder(const std::string& path, platform::Mode mode) override;
  platform::Result OpenForReading(const std::string& path, platform::Links links,
                                  platform::File& file) override;
  platform::Result OpenAt(const platform::Folder& folder, const std::string& name,
                          platform::Access access, platform::File& file) override;
  platform::Result CreateAt(const platform::Folder& folder, const std::string& name,
                            platform::Access access, platform::Mode mode,
                            platform::File& file) override;
  platform::Result FactsOf(const std::string& path, platform::Links links,
                           platform::FileFacts& facts) override;
  platform::Result FactsAt(const platform::Folder& folder, const std::string& name,
                           platform::FileFacts& facts) override;
  platform::Result FactsOfOpen(const platform::Handle& handle, platform::FileFacts& facts) override;
  platform::Result SetMode(const platform::Handle& handle, platform::Mode mode) override;
  platform::Result SetModeOf(const std::string& path, platform::Mode mode) override;
  platform::Result SetOwner(const platform::Handle& handle,
                            const platform::OwnerIds& owner) override;
  platform::Result List(const platform::Folder& folder, std::vector<std::string>& names) override;
  platform::Result RenameAt(const platform::Folder& folder, const std::string& from,
                            const std::string& to) override;
  platform::Result RemoveAt(const platform::Folder& folder, const std::string& name) override;
  platform::Result Remove(const std::string& path, platform::EntryKind kind) override;
  platform::Result MayWrite(const std::string& path) override;
  platform::Result Resolve(const std::string& path, std::string& resolved) override;
  platform::Result ReadAt(const platform::File& file, std::uint64_t offset, void* buffer,
                          std::size_t count, std::size_t& got) override;
  platform::Result ReadAll(const platform::File& file, std::size_t limit,
                           std::string& bytes) override;
  platform::Result WriteAt(const platform::File& file, std::uint64_t offset,
                           std::string_view bytes) override;
  platform::Result Resize(const platform::File& file, std::uint64_t size) override;
  platform::Result SyncFile(const platform::File& file, platform::SyncDepth depth) override;
  platform::Result SyncFolder(const platform::Folder& folder) override;
  platform::Result Lock(const platform::File& file, platform::LockWait wait) override;
  platform::Result CallWithWorkingFolder(const std::string& path,
                                         const std::function<void()>& call) override;
  bool Close(platform::NativeHandle native) override;
  std::uint64_t ProcessNumber() override;

 private:
  std::string Shown(const std::string& path) const;
  std::string NameOf(const platform::Handle& handle) const;
  std::string In(const platform::Folder& folder, const std::string& name) const;
  // Takes an inner handle over as this file system's own, under `name`.
  template <typename Opened>
  void Adopt(Opened& opened, const std::string& name);
  platform::Result Logged(std::string line, platform::Result result);

  platform::FileSystem& inner_;
  std::string shownFrom_;
  std::map<platform::NativeHandle, std::string> names_;
  std::vector<std::string> log_;
};

}  // namespace dsvalcpy::fakes
