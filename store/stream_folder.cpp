#include "store/stream_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <memory>

namespace dsvalcpy::store {
namespace {

constexpr mode_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0700;

bool WriteFully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

std::string StreamFolder::FileOf(std::int64_t streamId) const {
  return folder_ + "/" + std::to_string(streamId);
}

bool StreamFolder::Ensure() const {
  return ::mkdir(folder_.c_str(), kFolderMode) == 0 || errno == EEXIST;
}

int StreamFolder::Open(std::int64_t streamId, bool forWriting) const {
  // A write to a stream is on disk when it returns (O_DSYNC: one sync per write, the file
  // size with it), so that a run that has written a stream and ended well has it stored.
  const int flags = (forWriting ? O_RDWR | O_DSYNC : O_RDONLY) | O_CLOEXEC | O_NOCTTY;
  int fd;
  do {
    fd = ::open(FileOf(streamId).c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool StreamFolder::CreateEmpty(std::int64_t streamId) const {
  if (!Ensure()) return false;
  const int fd =
      ::open(FileOf(streamId).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, kFileMode);
  if (fd < 0) return false;
  ::close(fd);
  // The file's name is synced into the folder before the stream that owns it can commit,
  // so that a committed stream keeps its file through a power failure.
  const int folder = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return false;
  const bool synced = ::fsync(folder) == 0;
  ::close(folder);
  return synced;
}

bool StreamFolder::Replace(std::int64_t streamId, std::string_view bytes) const {
  if (!Ensure()) return false;
  const std::string target = FileOf(streamId);
  const std::string staged = target + ".new";
  const int fd =
      ::open(staged.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, kFileMode);
  if (fd < 0) return false;
  const bool written = WriteFully(fd, bytes);
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(staged.c_str(), target.c_str()) != 0) {
    ::unlink(staged.c_str());
    return false;
  }
  return true;
}

bool StreamFolder::ReadAll(std::int64_t streamId, std::string& bytes) const {
  bytes.clear();
  const int fd = ::open(FileOf(streamId).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  char chunk[65536];
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    bytes.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return ok;
}

void StreamFolder::Remove(std::int64_t streamId) const { ::unlink(FileOf(streamId).c_str()); }

std::vector<std::string> StreamFolder::Entries() const {
  std::vector<std::string> names;
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder_.c_str()));
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  return names;
}

void StreamFolder::RemoveEntry(const std::string& name) const {
  ::unlink((folder_ + "/" + name).c_str());
}

std::int64_t StreamFolder::IdOfEntry(std::string_view name) {
  if (name.empty() || name.front() < '1' || name.front() > '9') return -1;
  std::int64_t id = -1;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), id);
  if (error != std::errc{} || end != name.data() + name.size()) return -1;
  return id;
}

}  // namespace dsvalcpy::store
