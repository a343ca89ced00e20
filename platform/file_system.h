#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dsvalcpy::platform {

class FileSystem;

// The operating system's own value for an open file or folder (a file descriptor, or a
// handle). It is the stream handle the client library hands out for a store's stream.
using NativeHandle = std::intptr_t;

// An open file or folder that this object owns: closed through the file system that opened
// it when the object goes. Move-only, so that exactly one owner closes it.
class Handle {
 public:
  Handle() = default;
  // Takes `native` over; `files` closes it.
  Handle(FileSystem& files, NativeHandle native) : files_(&files), native_(native) {}
  Handle(Handle&& other) noexcept
      : files_(std::exchange(other.files_, nullptr)), native_(other.native_) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      (void)Close();
      files_ = std::exchange(other.files_, nullptr);
      native_ = other.native_;
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { (void)Close(); }

  [[nodiscard]] bool IsOpen() const { return files_ != nullptr; }
  // Meaningful only while open.
  [[nodiscard]] NativeHandle native() const { return native_; }
  // Gives the native handle up unclosed: whoever takes it closes it.
  [[nodiscard]] NativeHandle Release() {
    files_ = nullptr;
    return native_;
  }
  // Closes it now. False when the close failed (a system may report a failed write there);
  // true when nothing was open.
  [[nodiscard]] bool Close();

 private:
  FileSystem* files_ = nullptr;
  NativeHandle native_ = -1;
};

// An open file, and an open folder that names are looked up in.
class File final : public Handle {
 public:
  using Handle::Handle;
};
class Folder final : public Handle {
 public:
  using Handle::Handle;
};

// What a call came to. Each call's comment says which of these it gives.
enum class Status {
  kOk,
  kMissing,    // no such name, or a folder on the way to it is missing
  kExists,     // an exclusive create found the name taken, by anything
  kLink,       // the name is a symbolic link, and links were not to be followed
  kNotFolder,  // a folder was asked for and something else is there
  kNotFile,    // a regular file was asked for and something else is there
  kHeld,       // the lock is held through another open file
  kTooLong,    // more bytes than the limit
  kFailed,     // anything else
};

struct Result {
  Status status = Status::kOk;
  // The operating system's words for a failure it reported, as the C library words its
  // error numbers ("No such file or directory"); empty on success and for what the
  // caller was refused without the system saying so.
  std::string problem;

  [[nodiscard]] bool ok() const { return status == Status::kOk; }
  bool operator==(Status other) const { return status == other; }
};

enum class Links { kFollow, kRefuse };
enum class Access { kRead, kWrite, kReadWrite };
enum class LockWait { kWait, kTry };
// A data sync makes the bytes and what reading them back needs (the size) durable; a full
// sync also every other attribute of the file.
enum class SyncDepth { kData, kFull };

// Who may use a file or folder that is made, as permission bits in three groups of three
// (read 4, write 2, search or run 1) for the owner, the group and everyone else: 0600 and
// 0700 are the owner alone. A system without such bits makes a mode without group or others
// bits a file or folder only its owner may use.
using Mode = std::uint32_t;
inline constexpr Mode kOwnerOnlyFile = 0600;
inline constexpr Mode kOwnerOnlyFolder = 0700;

enum class EntryKind { kFile, kFolder, kLink, kOther };

// Whether the user can rely on a file or folder being what it was made to be: nobody else
// can replace it or what is in it. The first of these that holds is the answer.
enum class Trust {
  kTrusted,
  kLink,            // a symbolic link: it can be made to point anywhere
  kNotOwn,          // another user's (every one is the user's own to root)
  kOthersMayWrite,  // its group or everyone else may change it
};

// Whose a file or folder is, as a secret's file is judged: the user's own, the system
// administrator's (root's) when the user is someone else, or another user's.
enum class Owner { kUser, kAdministrator, kOther };

// Who a file or folder belongs to, as the system numbers its user and its group. Only
// compared and handed back to SetOwner; what the numbers mean is the system's.
struct OwnerIds {
  std::uint32_t user = 0;
  std::uint32_t group = 0;
  bool operator==(const OwnerIds&) const = default;
};

struct FileFacts {
  EntryKind kind = EntryKind::kOther;
  std::uint64_t size = 0;  // a regular file's bytes
  Trust trust = Trust::kTrusted;
  // Beside `trust`, which answers whether nobody else can change it: whose it is (to root,
  // only root's is its own), and whether its group or everyone else may read or write it.
  Owner owner = Owner::kUser;
  bool othersMayRead = false;
  bool othersMayWrite = false;
  OwnerIds ownerIds;
};

// The file system as the store, dstree and the LDAP tree use it. Paths are UTF-8; a name
// given with a folder is one entry of that folder, no path. No call follows a symbolic
// link unless its comment says so; every call made here that the system interrupts is
// made again. A recording wrapper over an implementation sees every change a caller makes
// to a file or folder: each of those is one call here.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens the folder at `path`. kOk; kMissing; kLink (only with Links::kRefuse, for the
  // last name of the path); kNotFolder; kFailed.
  [[nodiscard]] virtual Result OpenFolder(const std::string& path, Links links, Folder& folder) = 0;

  // Makes the folder `path`, with `mode` less what the process's file-creation mask
  // takes away. kOk; kExists when anything is there under that name; kFailed.
  [[nodiscard]] virtual Result MakeFolder(const std::string& path, Mode mode) = 0;

  // Opens the file at `path` for reading, whatever kind of file it is (a pipe or a device
  // too; such an open may wait for a writer). kOk; kMissing; kLink (with
  // Links::kRefuse); kFailed.
  [[nodiscard]] virtual Result OpenForReading(const std::string& path, Links links, File& file) = 0;

  // Opens the regular file `name` in `folder`, positioned at its start. kOk; kMissing;
  // kLink; kNotFile for anything that is not a regular file (a pipe there does not hold
  // the open up); kFailed.
  [[nodiscard]] virtual Result OpenAt(const Folder& folder, const std::string& name, Access access,
                                      File& file) = 0;

  // Makes the regular file `name` in `folder`, empty, with `mode` less what the process's
  // file-creation mask takes away, and opens it. kOk; kExists when anything (a link too)
  // is there under that name; kFailed.
  [[nodiscard]] virtual Result CreateAt(const Folder& folder, const std::string& name,
                                        Access access, Mode mode, File& file) = 0;

  // What `path` is. kOk; kMissing (also for a path through something that is no folder);
  // kFailed.
  [[nodiscard]] virtual Result FactsOf(const std::string& path, Links links, FileFacts& facts) = 0;
  // What `name` in `folder` is. kOk; kMissing; kFailed.
  [[nodiscard]] virtual Result FactsAt(const Folder& folder, const std::string& name,
                                       FileFacts& facts) = 0;
  // What an open file or folder is. kOk; kFailed.
  [[nodiscard]] virtual Result FactsOfOpen(const Handle& handle, FileFacts& facts) = 0;

  // Sets the permissions of an open file or folder, or of what `path` names (following a
  // link), to exactly `mode`. kOk; kMissing (by path); kFailed.
  [[nodiscard]] virtual Result SetMode(const Handle& handle, Mode mode) = 0;
  [[nodiscard]] virtual Result SetModeOf(const std::string& path, Mode mode) = 0;

  // Gives the open file or folder to `owner`, its user and its group, so that a file root
  // makes in a user's folder is that user's as the rest of the folder is. kOk; kFailed (a
  // user other than root may not give a file away, nor to a group they are not in).
  [[nodiscard]] virtual Result SetOwner(const Handle& handle, const OwnerIds& owner) = 0;

  // The names in `folder`, "." and ".." left out, in no particular order. kOk; kFailed.
  [[nodiscard]] virtual Result List(const Folder& folder, std::vector<std::string>& names) = 0;

  // Gives `from` in `folder` the name `to` there, in one step that replaces whatever `to`
  // named: someone looking finds the old or the new file under `to`, never neither. kOk;
  // kMissing; kFailed.
  [[nodiscard]] virtual Result RenameAt(const Folder& folder, const std::string& from,
                                        const std::string& to) = 0;

  // Removes the entry `name` in `folder` (no folder). kOk; kMissing; kFailed.
  [[nodiscard]] virtual Result RemoveAt(const Folder& folder, const std::string& name) = 0;
  // Removes the file, or with EntryKind::kFolder the empty folder, at `path`. kOk;
  // kMissing; kFailed.
  [[nodiscard]] virtual Result Remove(const std::string& path, EntryKind kind) = 0;

  // Whether this process may change what `path` names (following a link): write to a file,
  // or make and remove names in a folder. kOk when it may; kMissing; kFailed when it may
  // not or the system cannot say, with the system's words why (no permission, a read-only
  // file system).
  [[nodiscard]] virtual Result MayWrite(const std::string& path) = 0;

  // The absolute path that `path` names, with every symbolic link on the way resolved and
  // no "." or ".." left. kOk; kMissing; kFailed.
  [[nodiscard]] virtual Result Resolve(const std::string& path, std::string& resolved) = 0;

  // Reads up to `count` bytes at `offset` into `buffer`, fewer only at the end of the file;
  // `got` says how many. The file's position stays. kOk; kFailed.
  [[nodiscard]] virtual Result ReadAt(const File& file, std::uint64_t offset, void* buffer,
                                      std::size_t count, std::size_t& got) = 0;
  // Reads from the file's position to its end (a pipe: until its writers are gone) into
  // `bytes`, straight into its buffer. kOk; kTooLong once more than `limit` bytes have come
  // (one byte more is read, no further); kFailed. What was read stays in `bytes` on a
  // failure too, for the caller to drop or to wipe.
  [[nodiscard]] virtual Result ReadAll(const File& file, std::size_t limit, std::string& bytes) = 0;
  // Writes all of `bytes` at `offset`; the file's position stays. kOk; kFailed when not all
  // could be written.
  [[nodiscard]] virtual Result WriteAt(const File& file, std::uint64_t offset,
                                       std::string_view bytes) = 0;
  // Makes the file `size` bytes long, cutting it or adding zero bytes. kOk; kFailed.
  [[nodiscard]] virtual Result Resize(const File& file, std::uint64_t size) = 0;

  // Waits until what was written to the file is on the disk. kOk; kFailed.
  [[nodiscard]] virtual Result SyncFile(const File& file, SyncDepth depth) = 0;
  // Waits until the names made, renamed or removed in the folder are on the disk. kOk;
  // kFailed.
  [[nodiscard]] virtual Result SyncFolder(const Folder& folder) = 0;

  // Takes the file's exclusive lock, which stays while this open file does; with
  // LockWait::kWait it waits for a holder to let go. kOk; kHeld (with LockWait::kTry, when
  // another open file holds it, in this process or another); kFailed.
  [[nodiscard]] virtual Result Lock(const File& file, LockWait wait) = 0;

  // Makes the folder at `path` (links followed) the process's current folder, calls `call`,
  // and makes the folder that was current before it current again, found as it was opened
  // (not by its path, which may have changed meanwhile). For a library that reads files by
  // names relative to the current folder. kOk; kMissing, kNotFolder or kFailed when the
  // current folder could not be noted or `path` made current, and `call` was not made;
  // kFailed when the folder before could not be made current again, after `call`.
  [[nodiscard]] virtual Result CallWithWorkingFolder(const std::string& path,
                                                     const std::function<void()>& call) = 0;

  // Closes a native handle: what Handle::Close calls. False when the close failed.
  [[nodiscard]] virtual bool Close(NativeHandle native) = 0;

  // A number of this process's own that no other process running now has, so that names
  // made with it are this process's alone.
  [[nodiscard]] virtual std::uint64_t ProcessNumber() = 0;
};

inline bool Handle::Close() {
  if (files_ == nullptr) return true;
  return std::exchange(files_, nullptr)->Close(native_);
}

}  // namespace dsvalcpy::platform
