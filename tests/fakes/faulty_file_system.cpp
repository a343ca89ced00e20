/*
 * Injects failures into opening, writing, resizing and syncing, and passes other calls to the
 * wrapped file system. The write allowance is shared by all files.
 */
#include "tests/fakes/faulty_file_system.h"

namespace dsvalcpy::fakes {

platform::Result FaultyFileSystem::OpenAt(const platform::Folder& folder, const std::string& name,
                                          platform::Access access, platform::File& file) {
  // A refused name is tested first, so the plan does not count that attempt as an OpenAt call.
  if (refused_.count(name) != 0 || faults.Next("OpenAt")) {
    return {platform::Status::kFailed, "Permission denied"};
  }
  return inner_.OpenAt(folder, name, access, file);
}

platform::Result FaultyFileSystem::WriteAt(const platform::File& file, std::uint64_t offset,
                                           std::string_view bytes) {
  // An unset room_ means no limit. With 10 bytes of room, a write of 6 leaves 4; a second write of
  // 6 stores 4 and fails.
  if (!room_ || bytes.size() <= *room_) {
    if (room_) *room_ -= bytes.size();
    return inner_.WriteAt(file, offset, bytes);
  }
  // What still fits reaches the file, as a write that fills the disk leaves it.
  const std::string_view fits = bytes.substr(0, static_cast<std::size_t>(*room_));
  *room_ = 0;
  // The inner result is dropped because the call fails either way.
  if (!fits.empty()) (void)inner_.WriteAt(file, offset, fits);
  return {platform::Status::kFailed, "No space left on device"};
}

platform::Result FaultyFileSystem::Resize(const platform::File& file, std::uint64_t size) {
  if (faults.Next("Resize")) return {platform::Status::kFailed, "Input/output error"};
  return inner_.Resize(file, size);
}

platform::Result FaultyFileSystem::SyncFile(const platform::File& file, platform::SyncDepth depth) {
  if (faults.Next("SyncFile")) return {platform::Status::kFailed, "Input/output error"};
  return inner_.SyncFile(file, depth);
}

}  // namespace dsvalcpy::fakes
