/*
 * Carries out file operations through POSIX calls and turns each failure into a status with the
 * system's words for it. Opening wraps a descriptor in a File or Folder together with this object;
 * later calls take the descriptor out again through Fd, and the At methods look names up from a
 * folder's descriptor. Statuses come from errno, so a failure has to be recorded before a cleanup
 * call can change it. Opens and fact queries set their out-argument only on success, while List,
 * ReadAt and ReadAll reset theirs at the start.
 */
#include "platform/posix/posix_file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <limits>
#include <memory>

#include "platform/posix/posix_calls.h"

namespace dsvalcpy::platform::posix {
namespace {

constexpr int kAlways = O_CLOEXEC | O_NOCTTY;
constexpr std::size_t kChunkBytes = std::size_t{1} << 16;

// The failure the last system call reported, with its words; `status` unless the error
// number says something more precise.
Result Failed(Status status = Status::kFailed) {
  // Read before anything else, since building the text may itself change errno.
  const int error = errno;
  return {status, ErrorText(error)};
}

// Each caller lists the errors that mean "not there" for its call. With ENOTDIR listed, as in
// FactsAt, a name below a regular file is missing; without it, as in RemoveAt, the same error is a
// plain failure.
Result FailedMissingOn(std::initializer_list<int> missing) {
  const int error = errno;
  const bool isMissing = std::find(missing.begin(), missing.end(), error) != missing.end();
  return {isMissing ? Status::kMissing : Status::kFailed, ErrorText(error)};
}

// A native handle out of a descriptor's range names no descriptor, rather than another one.
int Fd(const Handle& handle) {
  const NativeHandle native = handle.native();
  return native >= 0 && native <= INT_MAX ? static_cast<int>(native) : -1;
}

// kReadWrite leaves the switch for the return at the end, which also gives a value outside the
// enum a defined result.
int AccessFlags(Access access) {
  switch (access) {
    case Access::kRead:
      return O_RDONLY;
    case Access::kWrite:
      return O_WRONLY;
    case Access::kReadWrite:
      break;
  }
  return O_RDWR;
}

// Whether `count` bytes from `offset` end within off_t. The offset is tested first, so that the
// subtraction cannot wrap: at the largest offset a count of 0 fits and a count of 1 does not.
bool FitsOffset(std::uint64_t offset, std::size_t count) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<off_t>::max());
  return offset <= kMax && count <= kMax - offset;
}

FileFacts FactsFrom(const struct stat& status) {
  FileFacts facts;
  if (S_ISREG(status.st_mode)) {
    facts.kind = EntryKind::kFile;
  } else if (S_ISDIR(status.st_mode)) {
    facts.kind = EntryKind::kFolder;
  } else if (S_ISLNK(status.st_mode)) {
    facts.kind = EntryKind::kLink;
  }
  // A negative size would turn into a huge unsigned one, so it counts as 0.
  facts.size = status.st_size > 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
  facts.ownerIds = {static_cast<std::uint32_t>(status.st_uid),
                    static_cast<std::uint32_t>(status.st_gid)};
  const uid_t user = ::geteuid();
  // The user is compared first, so a process running as root sees root's files as kUser, not
  // kAdministrator.
  facts.owner = status.st_uid == user ? Owner::kUser
                : status.st_uid == 0  ? Owner::kAdministrator
                                      : Owner::kOther;
  facts.othersMayRead = (status.st_mode & (S_IRGRP | S_IROTH)) != 0;
  facts.othersMayWrite = (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  // The first match decides. Links come first, as their own permission bits say nothing about the
  // target. Root skips the ownership test but not the write test. For user 1000, a file of root's
  // is kNotOwn although its owner is kAdministrator; its own file with mode 0664 is
  // kOthersMayWrite. With no match, `trust` keeps its default.
  if (S_ISLNK(status.st_mode)) {
    facts.trust = Trust::kLink;
  } else if (user != 0 && status.st_uid != user) {
    facts.trust = Trust::kNotOwn;
  } else if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    facts.trust = Trust::kOthersMayWrite;
  }
  return facts;
}

struct DirClose {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

Result PosixFileSystem::OpenFolder(const std::string& path, Links links, Folder& folder) {
  // O_NOFOLLOW concerns the last name of the path only: links in the folders before it are still
  // followed.
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (links == Links::kRefuse ? O_NOFOLLOW : 0);
  const int fd = Retrying([&] { return ::open(path.c_str(), flags); });
  if (fd < 0) {
    switch (errno) {
      case ENOENT:
        return Failed(Status::kMissing);
      case ELOOP:
        return Failed(links == Links::kRefuse ? Status::kLink : Status::kFailed);
      // The failure is recorded before lstat, which may change errno; only its status is corrected
      // afterwards.
      case ENOTDIR: {
        // Not following it, the system finds a link to a folder no folder: say which.
        Result failed = Failed(Status::kNotFolder);
        struct stat status {};
        if (links == Links::kRefuse && ::lstat(path.c_str(), &status) == 0 &&
            S_ISLNK(status.st_mode)) {
          failed.status = Status::kLink;
        }
        return failed;
      }
      default:
        return Failed();
    }
  }
  folder = Folder(*this, fd);
  return {};
}

Result PosixFileSystem::MakeFolder(const std::string& path, Mode mode) {
  // The process's umask takes bits away from `mode`. kExists says that the name is taken, not that
  // a folder has it.
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0) return {};
  return Failed(errno == EEXIST ? Status::kExists : Status::kFailed);
}

Result PosixFileSystem::OpenForReading(const std::string& path, Links links, File& file) {
  const int flags = O_RDONLY | kAlways | (links == Links::kRefuse ? O_NOFOLLOW : 0);
  const int fd = Retrying([&] { return ::open(path.c_str(), flags); });
  if (fd < 0) {
    if (errno == ENOENT) return Failed(Status::kMissing);
    // ELOOP means a refused link only when links are refused; otherwise it means too many links in
    // a row, a plain failure.
    return Failed(errno == ELOOP && links == Links::kRefuse ? Status::kLink : Status::kFailed);
  }
  file = File(*this, fd);
  return {};
}

Result PosixFileSystem::OpenAt(const Folder& folder, const std::string& name, Access access,
                               File& file) {
  // Not blocking: a named pipe put in a regular file's place must not hang the open.
  const int flags = AccessFlags(access) | O_NONBLOCK | O_NOFOLLOW | kAlways;
  const int fd = Retrying([&] { return ::openat(Fd(folder), name.c_str(), flags); });
  if (fd < 0) {
    if (errno == ENOENT) return Failed(Status::kMissing);
    return Failed(errno == ELOOP ? Status::kLink : Status::kFailed);
  }
  // Held in a local until the checks have passed, so that a failure leaves the caller's `file` as
  // it was. The checks ask the open descriptor, not the name, which could lead to another file by
  // now.
  File opened(*this, fd);
  struct stat status {};
  if (::fstat(fd, &status) != 0) return Failed();
  if (!S_ISREG(status.st_mode)) return {Status::kNotFile, {}};
  // O_NONBLOCK was for the open alone. It is taken out of the current flags, and the others stay.
  const int open = ::fcntl(fd, F_GETFL);
  if (open == -1 || ::fcntl(fd, F_SETFL, open & ~O_NONBLOCK) == -1) return Failed();
  file = std::move(opened);
  return {};
}

Result PosixFileSystem::CreateAt(const Folder& folder, const std::string& name, Access access,
                                 Mode mode, File& file) {
  // O_EXCL makes the call fail when the name exists, even as a link that leads nowhere, so success
  // means that this call created the file.
  const int flags = AccessFlags(access) | O_CREAT | O_EXCL | O_NOFOLLOW | kAlways;
  const int fd = Retrying(
      [&] { return ::openat(Fd(folder), name.c_str(), flags, static_cast<mode_t>(mode)); });
  if (fd < 0) return Failed(errno == EEXIST ? Status::kExists : Status::kFailed);
  file = File(*this, fd);
  return {};
}

Result PosixFileSystem::FactsOf(const std::string& path, Links links, FileFacts& facts) {
  struct stat status {};
  // With links refused, a link is described itself; otherwise its target is, and a link that leads
  // nowhere is missing.
  const int result =
      links == Links::kRefuse ? ::lstat(path.c_str(), &status) : ::stat(path.c_str(), &status);
  if (result != 0) return FailedMissingOn({ENOENT, ENOTDIR});
  facts = FactsFrom(status);
  return {};
}

Result PosixFileSystem::FactsAt(const Folder& folder, const std::string& name, FileFacts& facts) {
  struct stat status {};
  if (::fstatat(Fd(folder), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    return FailedMissingOn({ENOENT, ENOTDIR});
  }
  facts = FactsFrom(status);
  return {};
}

Result PosixFileSystem::FactsOfOpen(const Handle& handle, FileFacts& facts) {
  struct stat status {};
  if (::fstat(Fd(handle), &status) != 0) return Failed();
  facts = FactsFrom(status);
  return {};
}

Result PosixFileSystem::SetMode(const Handle& handle, Mode mode) {
  // Unlike the mode given at creation, this one is set in full: the umask does not apply.
  if (::fchmod(Fd(handle), static_cast<mode_t>(mode)) != 0) return Failed();
  return {};
}

Result PosixFileSystem::SetModeOf(const std::string& path, Mode mode) {
  // chmod follows a link, so the mode of its target changes.
  if (::chmod(path.c_str(), static_cast<mode_t>(mode)) != 0) return FailedMissingOn({ENOENT});
  return {};
}

Result PosixFileSystem::SetOwner(const Handle& handle, const OwnerIds& owner) {
  // An id of 4294967295 is -1 as uid_t or gid_t, which tells fchown to leave that id alone.
  if (::fchown(Fd(handle), static_cast<uid_t>(owner.user), static_cast<gid_t>(owner.group)) != 0) {
    return Failed();
  }
  return {};
}

Result PosixFileSystem::List(const Folder& folder, std::vector<std::string>& names) {
  names.clear();
  // A descriptor of its own for the listing, which closes it; the folder's stays open.
  const int fd = ::dup(Fd(folder));
  if (fd < 0) return Failed();
  // On success the stream owns `fd` and DirClose closes both; on failure `fd` is still ours to
  // close, after errno has been recorded.
  std::unique_ptr<DIR, DirClose> dir(::fdopendir(fd));
  if (!dir) {
    Result failed = Failed();
    ::close(fd);
    return failed;
  }
  // The copy shares its position with the folder's descriptor, which an earlier listing
  // left at the end.
  ::rewinddir(dir.get());
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    // Names come in the order the system gives them, unsorted.
    if (name != "." && name != "..") names.emplace_back(name);
  }
  return {};
}

Result PosixFileSystem::RenameAt(const Folder& folder, const std::string& from,
                                 const std::string& to) {
  // An existing file at `to` is replaced in one step: a reader finds the old file or the new one,
  // never a gap.
  if (::renameat(Fd(folder), from.c_str(), Fd(folder), to.c_str()) != 0) {
    return FailedMissingOn({ENOENT});
  }
  return {};
}

Result PosixFileSystem::RemoveAt(const Folder& folder, const std::string& name) {
  // Without AT_REMOVEDIR this removes no folder; a link goes itself, not its target.
  if (::unlinkat(Fd(folder), name.c_str(), 0) != 0) return FailedMissingOn({ENOENT});
  return {};
}

Result PosixFileSystem::Remove(const std::string& path, EntryKind kind) {
  // The caller's `kind` picks the call, and the entry is not looked at first. rmdir takes only an
  // empty folder.
  const int result = kind == EntryKind::kFolder ? ::rmdir(path.c_str()) : ::unlink(path.c_str());
  if (result != 0) return FailedMissingOn({ENOENT});
  return {};
}

Result PosixFileSystem::MayWrite(const std::string& path) {
  // The effective ids decide, as they do for the opens that follow.
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) return {};
  return FailedMissingOn({ENOENT, ENOTDIR});
}

Result PosixFileSystem::Resolve(const std::string& path, std::string& resolved) {
  // Given null, realpath allocates the result itself, so it has to go back through free.
  std::unique_ptr<char, decltype(&std::free)> text(::realpath(path.c_str(), nullptr), &std::free);
  if (!text) return FailedMissingOn({ENOENT});
  resolved = text.get();
  return {};
}

Result PosixFileSystem::ReadAt(const File& file, std::uint64_t offset, void* buffer,
                               std::size_t count, std::size_t& got) {
  got = 0;
  if (!FitsOffset(offset, count)) return {Status::kFailed, {}};
  auto* bytes = static_cast<char*>(buffer);
  // pread may give less than asked, so it is repeated until the buffer is full or the file ends.
  // Ending early is a success with a smaller `got`: 20 bytes asked at offset 4 of a 10-byte file
  // give 6. The descriptor's own position does not move.
  while (got < count) {
    const ssize_t n = Retrying([&] {
      return ::pread(Fd(file), bytes + got, count - got, static_cast<off_t>(offset + got));
    });
    if (n < 0) return Failed();
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return {};
}

// Reads from the descriptor's current position to the end of input, so it works on pipes too. Each
// round starts with at most `limit` bytes held, which keeps `limit - before` from wrapping. With a
// limit of 100, the first round asks for 101: getting 100, a second round asks for 1 more and
// finds the end; getting 101 is kTooLong, with those 101 bytes left in `bytes`.
Result PosixFileSystem::ReadAll(const File& file, std::size_t limit, std::string& bytes) {
  bytes.clear();
  for (;;) {
    const std::size_t before = bytes.size();
    // One byte past the limit is enough to know the input is too long.
    const std::size_t left = limit - before;
    const std::size_t want = left >= kChunkBytes ? kChunkBytes : left + 1;
    bytes.resize(before + want);
    const ssize_t n = Retrying([&] { return ::read(Fd(file), bytes.data() + before, want); });
    if (n < 0) {
      Result failed = Failed();
      // Drops the space made for this round, leaving only bytes that were really read.
      bytes.resize(before);
      return failed;
    }
    bytes.resize(before + static_cast<std::size_t>(n));
    if (n == 0) return {};
    if (bytes.size() > limit) return {Status::kTooLong, {}};
  }
}

Result PosixFileSystem::WriteAt(const File& file, std::uint64_t offset, std::string_view bytes) {
  if (!FitsOffset(offset, bytes.size())) return {Status::kFailed, {}};
  std::size_t put = 0;
  // pwrite may take only part, so the rest follows at the moved offset. After a failure, the part
  // already written stays in the file.
  while (put < bytes.size()) {
    const ssize_t n = Retrying([&] {
      return ::pwrite(Fd(file), bytes.data() + put, bytes.size() - put,
                      static_cast<off_t>(offset + put));
    });
    if (n < 0) return Failed();
    // Without progress the loop would never end, so 0 bytes written is a failure.
    if (n == 0) return {Status::kFailed, {}};
    put += static_cast<std::size_t>(n);
  }
  return {};
}

Result PosixFileSystem::Resize(const File& file, std::uint64_t size) {
  // With a count of 0 this tests only that the size itself fits off_t. Growing a file fills the
  // new part with zeros.
  if (!FitsOffset(size, 0)) return {Status::kFailed, {}};
  if (Retrying([&] { return ::ftruncate(Fd(file), static_cast<off_t>(size)); }) != 0) {
    return Failed();
  }
  return {};
}

Result PosixFileSystem::SyncFile(const File& file, SyncDepth depth) {
  // fdatasync may leave out metadata that reading the data back does not need, such as the
  // modification time; fsync writes that as well.
  const int result = Retrying(
      [&] { return depth == SyncDepth::kData ? ::fdatasync(Fd(file)) : ::fsync(Fd(file)); });
  if (result != 0) return Failed();
  return {};
}

Result PosixFileSystem::SyncFolder(const Folder& folder) {
  // Syncing a file does not cover its name: entries created, renamed or removed last through a
  // crash once their folder is synced.
  if (Retrying([&] { return ::fsync(Fd(folder)); }) != 0) return Failed();
  return {};
}

Result PosixFileSystem::Lock(const File& file, LockWait wait) {
  // flock's lock belongs to the open file, not the process: a second open of the same file
  // competes for it even here, and it ends when the last descriptor of this open is closed. It
  // binds only programs that also ask for it.
  const int operation = LOCK_EX | (wait == LockWait::kTry ? LOCK_NB : 0);
  if (Retrying([&] { return ::flock(Fd(file), operation); }) == 0) return {};
  return Failed(wait == LockWait::kTry && errno == EWOULDBLOCK ? Status::kHeld : Status::kFailed);
}

// The working folder belongs to the whole process, so relative paths in other threads also change
// meaning while `call` runs.
Result PosixFileSystem::CallWithWorkingFolder(const std::string& path,
                                              const std::function<void()>& call) {
  // A path handle needs no permission on the folder, only that it still exists.
  const int current = Retrying([] { return ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC); });
  if (current < 0) return Failed();
  if (::chdir(path.c_str()) != 0) {
    Result failed = errno == ENOENT    ? Failed(Status::kMissing)
                    : errno == ENOTDIR ? Failed(Status::kNotFolder)
                                       : Failed();
    ::close(current);
    return failed;
  }
  try {
    call();
  } catch (...) {
    // The folder is restored on this way out too, and the caller gets the exception `call` threw,
    // not a failure to go back.
    static_cast<void>(::fchdir(current));
    ::close(current);
    throw;
  }
  Result back;
  // A failure here comes after `call` has run, so a failed Result does not mean that nothing was
  // done.
  if (::fchdir(current) != 0) back = Failed();
  ::close(current);
  return back;
}

bool PosixFileSystem::Close(NativeHandle native) {
  // A number out of int's range is refused, since narrowing it could close another descriptor.
  return native >= 0 && native <= INT_MAX && ::close(static_cast<int>(native)) == 0;
}

// Distinct only among running processes: the system may give the number out again later.
std::uint64_t PosixFileSystem::ProcessNumber() { return static_cast<std::uint64_t>(::getpid()); }

}  // namespace dsvalcpy::platform::posix
