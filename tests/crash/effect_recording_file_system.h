#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "tests/crash/durable_effects.h"

namespace dsvalcpy::testing_crash {

// The file-system seam of a recorded run: every call goes to the real file system, and each
// one that changes a file or folder below the recording's folder, or makes a change durable,
// and succeeds is written to the recording (with the bytes of a write). Handles it gives
// out are its own, so that it knows which file or folder each later call is about.
class EffectRecordingFileSystem final : public platform::FileSystem {
 public:
  EffectRecordingFileSystem(platform::FileSystem& inner, DurableEffects& effects)
      : inner_(inner), effects_(effects) {}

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
  platform::Result MayWrite(const std::string& path) override;
  platform::Result SetOwner(const platform::Handle& handle,
                            const platform::OwnerIds& owner) override;
  platform::Result List(const platform::Folder& folder, std::vector<std::string>& names) override;
  platform::Result RenameAt(const platform::Folder& folder, const std::string& from,
                            const std::string& to) override;
  platform::Result RemoveAt(const platform::Folder& folder, const std::string& name) override;
  platform::Result Remove(const std::string& path, platform::EntryKind kind) override;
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
  // What an open handle is: a file's identity, or a folder's path below the top folder.
  struct Opened {
    int file = -1;
    bool isFolder = false;
    bool inside = false;  // a folder below the top folder (or the top one)
    std::string folder;
  };
  // The path of `name` in an open folder, below the top folder; empty when it is outside.
  std::optional<std::string> In(const platform::Folder& folder, const std::string& name) const;
  int FileOf(const platform::Handle& handle) const;
  template <typename Handle>
  void Adopt(Handle& handle, Opened opened);

  platform::FileSystem& inner_;
  DurableEffects& effects_;
  std::map<platform::NativeHandle, Opened> opened_;
};

}  // namespace dsvalcpy::testing_crash
