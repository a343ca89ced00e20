#include "store/stream_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <memory>

namespace dsvalcpy::store {
namespace {

constexpr mode_t kFileMode = 0600;
constexpr mode_t kFolderMode = 0700;
constexpr std::string_view kStagedSuffix = ".new";
// Beside a stream's file while the stream, just added, has been given no content yet.
constexpr std::string_view kUnwrittenSuffix = ".unwritten";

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

// A folder the user may trust: no other user can put links or files of theirs into it.
bool IsSafeFolder(const struct stat& status) {
  if (!S_ISDIR(status.st_mode)) return false;
  const uid_t user = ::geteuid();
  if (user != 0 && status.st_uid != user) return false;
  return (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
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

StreamFolder::~StreamFolder() {
  if (folderFd_ >= 0) ::close(folderFd_);
}

StreamFolder::Check StreamFolder::Attach() {
  if (folderFd_ >= 0) return Check::kSafe;
  int fd;
  do {
    fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ENOENT) return Check::kMissing;
    // A link (ELOOP) or a file (ENOTDIR) where the folder should be.
    if (errno == ELOOP || errno == ENOTDIR) return Check::kUnsafe;
    // Another user's folder is refused as such, whether or not it could be opened.
    struct stat status {};
    if (::lstat(folder_.c_str(), &status) == 0 && !IsSafeFolder(status)) return Check::kUnsafe;
    return Check::kFailed;
  }
  struct stat status {};
  if (::fstat(fd, &status) != 0 || !IsSafeFolder(status)) {
    ::close(fd);
    return Check::kUnsafe;
  }
  folderFd_ = fd;
  return Check::kSafe;
}

bool StreamFolder::Ensure() {
  if (folderFd_ >= 0) return true;
  if (::mkdir(folder_.c_str(), kFolderMode) != 0 && errno != EEXIST) return false;
  return Attach() == Check::kSafe;
}

std::string StreamFolder::NameOf(std::int64_t streamId) { return std::to_string(streamId); }

std::string StreamFolder::UnwrittenNameOf(std::int64_t streamId) {
  return NameOf(streamId) + std::string(kUnwrittenSuffix);
}

std::string StreamFolder::StagedNameOf(std::int64_t streamId) {
  return NameOf(streamId) + std::string(kStagedSuffix);
}

int StreamFolder::OpenFile(const std::string& name, int flags) const {
  if (folderFd_ < 0) {
    errno = ENOENT;
    return -1;
  }
  int fd;
  do {
    fd = ::openat(folderFd_, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, kFileMode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int StreamFolder::Open(std::int64_t streamId, bool forWriting) const {
  // Not blocking: a named pipe put in a stream file's place must not hang the open.
  const int fd = OpenFile(NameOf(streamId), (forWriting ? O_RDWR : O_RDONLY) | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat status {};
  const int flags = ::fcntl(fd, F_GETFL);
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || flags == -1 ||
      ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool StreamFolder::Holds(std::int64_t streamId) const {
  struct stat status {};
  return folderFd_ >= 0 &&
         ::fstatat(folderFd_, NameOf(streamId).c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(status.st_mode);
}

bool StreamFolder::CreateEmpty(std::int64_t streamId) {
  if (!Ensure()) return false;
  const std::string name = NameOf(streamId);
  const std::string marker = UnwrittenNameOf(streamId);
  // Files left under these names by a run killed before its commit go first, so that the
  // new ones are made here, with O_EXCL, and are nobody else's.
  ::unlinkat(folderFd_, name.c_str(), 0);
  ::unlinkat(folderFd_, marker.c_str(), 0);
  for (const std::string* made : {&marker, &name}) {
    const int fd = OpenFile(*made, O_WRONLY | O_CREAT | O_EXCL);
    if (fd < 0) return false;
    ::close(fd);
  }
  return true;
}

bool StreamFolder::IsUnwritten(std::int64_t streamId) const {
  struct stat status {};
  return folderFd_ >= 0 &&
         ::fstatat(folderFd_, UnwrittenNameOf(streamId).c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

bool StreamFolder::MarkWritten(std::int64_t streamId) const {
  return folderFd_ >= 0 &&
         (::unlinkat(folderFd_, UnwrittenNameOf(streamId).c_str(), 0) == 0 || errno == ENOENT);
}

bool StreamFolder::Replace(std::int64_t streamId, std::string_view bytes) {
  if (!Ensure()) return false;
  const std::string target = NameOf(streamId);
  const std::string staged = StagedNameOf(streamId);
  ::unlinkat(folderFd_, staged.c_str(), 0);
  const int fd = OpenFile(staged, O_WRONLY | O_CREAT | O_EXCL);
  if (fd < 0) return false;
  // The bytes are on disk before the name is: a crash after the rename cannot leave the
  // stream's name on a file whose data never reached the disk.
  const bool written = WriteFully(fd, bytes) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed ||
      ::renameat(folderFd_, staged.c_str(), folderFd_, target.c_str()) != 0) {
    ::unlinkat(folderFd_, staged.c_str(), 0);
    return false;
  }
  return MarkWritten(streamId);
}

bool StreamFolder::ReadAll(std::int64_t streamId, std::string& bytes) const {
  bytes.clear();
  const int fd = Open(streamId, false);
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

int StreamFolder::Stage(std::int64_t streamId, int copyFrom, std::string& stagedName) {
  if (!Ensure()) return -1;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    stagedName = NameOf(streamId) + "." + std::to_string(::getpid()) +
                 std::to_string(++stagedCount_) + std::string(kStagedSuffix);
    fd = OpenFile(stagedName, O_RDWR | O_CREAT | O_EXCL);
    if (fd < 0 && errno != EEXIST) return -1;
  }
  if (fd < 0) return -1;
  bool ok = ::flock(fd, LOCK_EX) == 0;
  char chunk[65536];
  for (off_t offset = 0; ok;) {
    const ssize_t n = ::pread(copyFrom, chunk, sizeof chunk, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    ok = WriteFully(fd, std::string_view(chunk, static_cast<std::size_t>(n)));
    offset += n;
  }
  if (!ok || ::lseek(fd, 0, SEEK_SET) != 0) {
    ::unlinkat(folderFd_, stagedName.c_str(), 0);
    ::close(fd);
    return -1;
  }
  return fd;
}

bool StreamFolder::MakeCurrent(const std::string& stagedName, std::int64_t streamId) const {
  return folderFd_ >= 0 &&
         ::renameat(folderFd_, stagedName.c_str(), folderFd_, NameOf(streamId).c_str()) == 0;
}

bool StreamFolder::SyncFolder() const { return folderFd_ >= 0 && ::fsync(folderFd_) == 0; }

bool StreamFolder::IsHeld(const std::string& name) const {
  const int fd = OpenFile(name, O_RDONLY | O_NONBLOCK);
  if (fd < 0) return false;
  const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

void StreamFolder::Remove(std::int64_t streamId) const {
  if (folderFd_ < 0) return;
  ::unlinkat(folderFd_, NameOf(streamId).c_str(), 0);
  ::unlinkat(folderFd_, UnwrittenNameOf(streamId).c_str(), 0);
}

std::vector<std::string> StreamFolder::List(bool streamFilesOnly) const {
  std::vector<std::string> names;
  if (folderFd_ < 0) return names;
  const int fd = ::dup(folderFd_);
  if (fd < 0) return names;
  std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
  if (!dir) {
    ::close(fd);
    return names;
  }
  ::rewinddir(dir.get());
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (streamFilesOnly) {
      struct stat status {};
      if (IdOfEntry(name) < 0 ||
          ::fstatat(folderFd_, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
          !S_ISREG(status.st_mode)) {
        continue;
      }
    }
    names.emplace_back(name);
  }
  return names;
}

std::vector<std::string> StreamFolder::Entries() const { return List(true); }

std::vector<std::string> StreamFolder::AllEntries() const { return List(false); }

void StreamFolder::RemoveEntry(const std::string& name) const {
  if (folderFd_ >= 0) ::unlinkat(folderFd_, name.c_str(), 0);
}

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
