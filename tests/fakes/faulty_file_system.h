#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "tests/fakes/fault_plan.h"

namespace dsvalcpy::fakes {

// A file system that hands every call to another one (the real one, in a temporary folder)
// and fails where it is told to, as a full disk, a file-size limit, a failing disk or a file
// its user may not read would:
// - once writes are limited, they take only so many more bytes in all: the write that does
//   not fit writes what still does and fails, as the system's write does when the disk fills;
// - `faults` scripts the calls "Resize", "SyncFile" and "OpenAt" by number (any non-zero
//   result fails the call without making it);
// - a name refused for opening cannot be opened in any folder (OpenAt fails, as for a file
//   without read permission).
// Handles are the other file system's, which closes them.
class FaultyFileSystem final : public platform::FileSystem {
 public:
  explicit FaultyFileSystem(platform::FileSystem& inner) : inner_(inner) {}

  void LimitWrites(std::uint64_t bytes) { room_ = bytes; }
  void RefuseOpening(const std::string& name) { refused_.insert(name); }
  void AllowOpening(const std::string& name) { refused_.erase(name); }
  FaultPlan faults;

  platform::Result OpenFolder(const std::string& path, platform::Links links,
                              platform::Folder& folder) override {
    return inner_.OpenFolder(path, links, folder);
  }
  platform::Result MakeFolder(const std::string& path, platform::Mode mode) override {
    return inner_.MakeFolder(path, mode);
  }
  platform::Result OpenForReading(const std::string& path, platform::Links links,
                                  platform::File& file) override {
    return inner_.OpenForReading(path, links, file);
  }
  platform::Result OpenAt(const platform::Folder& folder, const std::string& name,
                          platform::Access access, platform::File& file) override;
  platform::Result CreateAt(const platform::Folder& folder, const std::string& name,
                            platform::Access access, platform::Mode mode,
                            platform::File& file) override {
    return inner_.CreateAt(folder, name, access, mode, file);
  }
  platform::Result FactsOf(const std::string& path, platform::Links links,
                           platform::FileFacts& facts) override {
    return inner_.FactsOf(path, links, facts);
  }
  platform::Result FactsAt(const platform::Folder& folder, const std::string& name,
                           platform::FileFacts& facts) override {
    return inner_.FactsAt(folder, name, facts);
  }
  platform::Result FactsOfOpen(const platform::Handle& handle,
                               platform::FileFacts& facts) override {
    return inner_.FactsOfOpen(handle, facts);
  }
  platform::Result SetMode(const platform::Handle& handle, platform::Mode mode) override {
    return inner_.SetMode(handle, mode);
  }
  platform::Result SetModeOf(const std::string& path, platform::Mode mode) override {
    return inner_.SetModeOf(path, mode);
  }
  platform::Result MayWrite(const std::string& path) override { return inner_.MayWrite(path); }
  platform::Result CallWithWorkingFolder(const std::string& path,
                                         const std::function<void()>& call) override {
    return inner_.CallWithWorkingFolder(path, call);
  }
  platform::Result SetOwner(const platform::Handle& handle,
                            const platform::OwnerIds& owner) override {
    return inner_.SetOwner(handle, owner);
  }
  platform::Result List(const platform::Folder& folder, std::vector<std::string>& names) override {
    return inner_.List(folder, names);
  }
  platform::Result RenameAt(const platform::Folder& folder, const std::string& from,
                            const std::string& to) override {
    return inner_.RenameAt(folder, from, to);
  }
  platform::Result RemoveAt(const platform::Folder& folder, const std::string& name) override {
    return inner_.RemoveAt(folder, name);
  }
  platform::Result Remove(const std::string& path, platform::EntryKind kind) override {
    return inner_.Remove(path, kind);
  }
  platform::Result Resolve(const std::string& path, std::string& resolved) override {
    return inner_.Resolve(path, resolved);
  }
  platform::Result ReadAt(const platform::File& file, std::uint64_t offset, void* buffer,
                          std::size_t count, std::size_t& got) override {
    return inner_.ReadAt(file, offset, buffer, count, got);
  }
  platform::Result ReadAll(const platform::File& file, std::size_t limit,
                           std::string& bytes) override {
    return inner_.ReadAll(file, limit, bytes);
  }
  platform::Result WriteAt(const platform::File& file, std::uint64_t offset,
                           std::string_view bytes) override;
  platform::Result Resize(const platform::File& file, std::uint64_t size) override;
  platform::Result SyncFile(const platform::File& file, platform::SyncDepth depth) override;
  platform::Result SyncFolder(const platform::Folder& folder) override {
    return inner_.SyncFolder(folder);
  }
  platform::Result Lock(const platform::File& file, platform::LockWait wait) override {
    return inner_.Lock(file, wait);
  }
  bool Close(platform::NativeHandle native) override { return inner_.Close(native); }
  std::uint64_t ProcessNumber() override { return inner_.ProcessNumber(); }

 private:
  platform::FileSystem& inner_;
  std::optional<std::uint64_t> room_;
  std::set<std::string> refused_;
};

}  // namespace dsvalcpy::fakes
