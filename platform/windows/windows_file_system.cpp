#include "platform/windows/windows_file_system.h"

#include <aclapi.h>

#include <limits>
#include <utility>

#include "platform/windows/windows_calls.h"
#include "platform/windows/windows_security.h"

namespace dsvalcpy::platform::windows {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kChunkBytes = DWORD{1} << 16;

// The failure the last call reported, with the system's words; `status` unless the error
// code says something more precise.
Result Failed(Status status = Status::kFailed) {
  const DWORD error = ::GetLastError();
  return {status, ErrorText(error)};
}

bool IsMissingError(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
         error == ERROR_DIRECTORY || error == ERROR_BAD_NETPATH || error == ERROR_INVALID_NAME;
}

Result FailedMissing() {
  const DWORD error = ::GetLastError();
  return {IsMissingError(error) ? Status::kMissing : Status::kFailed, ErrorText(error)};
}

// What a path that is no UTF-8 comes to: nothing can be there under that name.
Result Unnamable() { return {Status::kMissing, "The name is not valid UTF-8"}; }

HANDLE Native(const Handle& handle) { return ToHandle(handle.native()); }

DWORD AccessRights(Access access) {
  switch (access) {
    case Access::kRead:
      return GENERIC_READ;
    case Access::kWrite:
      return GENERIC_WRITE | READ_CONTROL;
    case Access::kReadWrite:
      break;
  }
  return GENERIC_READ | GENERIC_WRITE;
}

bool IsReparsePoint(const BY_HANDLE_FILE_INFORMATION& info) {
  return (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

FileFacts FactsFrom(HANDLE handle, const BY_HANDLE_FILE_INFORMATION& info) {
  FileFacts facts;
  if (IsReparsePoint(info)) {
    facts.kind = EntryKind::kLink;
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    facts.kind = EntryKind::kFolder;
  } else if (::GetFileType(handle) == FILE_TYPE_DISK) {
    facts.kind = EntryKind::kFile;
  }
  facts.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  return facts;
}

Result FactsOfHandle(HANDLE handle, FileFacts& facts) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) return Failed();
  FileFacts found = FactsFrom(handle, info);
  if (!SecurityFactsOf(handle, IsReparsePoint(info), found)) return Failed();
  facts = found;
  return {};
}

// Opens `path` for what FactsOf and SetModeOf need, a folder as well as a file; a reparse
// point itself unless links are followed.
HANDLE OpenForFacts(const std::wstring& path, Links links, DWORD rights) {
  const DWORD flags =
      FILE_FLAG_BACKUP_SEMANTICS | (links == Links::kRefuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  return ::CreateFileW(path.c_str(), rights, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
}

// The file's position, which the calls at an offset keep: a read or write at an offset
// through a handle that is not overlapped moves it.
class KeptPosition {
 public:
  explicit KeptPosition(HANDLE handle) : handle_(handle) {
    ok_ = ::SetFilePointerEx(handle_, LARGE_INTEGER{}, &position_, FILE_CURRENT) != 0;
  }
  KeptPosition(const KeptPosition&) = delete;
  KeptPosition& operator=(const KeptPosition&) = delete;
  ~KeptPosition() {
    if (ok_) ::SetFilePointerEx(handle_, position_, nullptr, FILE_BEGIN);
  }
  [[nodiscard]] bool ok() const { return ok_; }

 private:
  HANDLE handle_;
  LARGE_INTEGER position_{};
  bool ok_ = false;
};

OVERLAPPED At(std::uint64_t offset) {
  OVERLAPPED overlapped{};
  overlapped.Offset = static_cast<DWORD>(offset);
  overlapped.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return overlapped;
}

bool FitsOffset(std::uint64_t offset, std::size_t count) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<LONGLONG>::max());
  return offset <= kMax && count <= kMax - offset;
}

// The end of the system's long-path prefix, which the layers above do not see.
std::wstring WithoutLongPrefix(std::wstring path) {
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\" + path.substr(7);
  if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
  return path;
}

std::string InsidePath(const std::wstring& path) {
  std::string text = Utf8(WithoutLongPrefix(path));
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
  return text;
}

bool IsOneName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string::npos;
}

// The lock is on one byte far past any real end: the system's locks are mandatory, and a
// lock on the file's bytes would keep other runs from reading a stream that the locking run
// has made current.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;
constexpr DWORD kLockOffsetLow = 0xFFFFFFFE;

}  // namespace

std::string WindowsFileSystem::FolderPath(const Folder& folder) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = ::GetFinalPathNameByHandleW(
        Native(folder), path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return InsidePath(path);
    }
    path.resize(length + 1);
  }
}

std::string WindowsFileSystem::PathAt(const Folder& folder, const std::string& name) {
  std::string path = FolderPath(folder);
  if (path.empty() || !IsOneName(name)) return {};
  if (path.back() != '/') path += '/';
  return path + name;
}

Result WindowsFileSystem::OpenFolder(const std::string& path, Links links, Folder& folder) {
  bool ok = false;
  const std::wstring wide = SystemPath(path, &ok);
  if (!ok || wide.empty()) return Unnamable();
  const HANDLE handle = OpenForFacts(wide, links, GENERIC_READ);
  if (handle == INVALID_HANDLE_VALUE) return FailedMissing();
  Folder opened(*this, FromHandle(handle));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) return Failed();
  if (links == Links::kRefuse && IsReparsePoint(info)) return {Status::kLink, {}};
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return {Status::kNotFolder, {}};
  folder = std::move(opened);
  return {};
}

Result WindowsFileSystem::MakeFolder(const std::string& path, Mode mode) {
  bool ok = false;
  const std::wstring wide = SystemPath(path, &ok);
  if (!ok || wide.empty()) return {Status::kFailed, "The name is not valid UTF-8"};
  ModeSecurity security(mode, true);
  if (!security.ok()) return {Status::kFailed, "No security descriptor for the folder"};
  if (::CreateDirectoryW(wide.c_str(), security.attributes())) return {};
  return Failed(::GetLastError() == ERROR_ALREADY_EXISTS ? Status::kExists : Status::kFailed);
}

Result WindowsFileSystem::OpenForReading(const std::string& path, Links links, File& file) {
  bool ok = false;
  const std::wstring wide = SystemPath(path, &ok);
  if (!ok || wide.empty()) return Unnamable();
  const DWORD flags =
      FILE_ATTRIBUTE_NORMAL | (links == Links::kRefuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  const HANDLE handle =
      ::CreateFileW(wide.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return FailedMissing();
  File opened(*this, FromHandle(handle));
  if (links == Links::kRefuse && ::GetFileType(handle) == FILE_TYPE_DISK) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) return Failed();
    if (IsReparsePoint(info)) return {Status::kLink, {}};
  }
  file = std::move(opened);
  return {};
}

Result WindowsFileSystem::OpenAt(const Folder& folder, const std::string& name, Access access,
                                 File& file) {
  const std::string path = PathAt(folder, name);
  if (path.empty()) return {Status::kFailed, "No path for the name in the folder"};
  const std::wstring wide = SystemPath(path);
  const HANDLE handle = ::CreateFileW(wide.c_str(), AccessRights(access), kShareAll, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // A folder cannot be opened as a file: it is there, and no regular file.
    if (::GetLastError() == ERROR_ACCESS_DENIED) {
      const DWORD attributes = ::GetFileAttributesW(wide.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return {Status::kNotFile, {}};
      }
      ::SetLastError(ERROR_ACCESS_DENIED);
    }
    return FailedMissing();
  }
  File opened(*this, FromHandle(handle));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) return Failed();
  if (IsReparsePoint(info)) return {Status::kLink, {}};
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
      ::GetFileType(handle) != FILE_TYPE_DISK) {
    return {Status::kNotFile, {}};
  }
  file = std::move(opened);
  return {};
}

Result WindowsFileSystem::CreateAt(const Folder& folder, const std::string& name, Access access,
                                   Mode mode, File& file) {
  const std::string path = PathAt(folder, name);
  if (path.empty()) return {Status::kFailed, "No path for the name in the folder"};
  ModeSecurity security(mode, false);
  if (!security.ok()) return {Status::kFailed, "No security descriptor for the file"};
  // Its maker may also set who may use it (SetMode), as a POSIX file's owner may.
  const HANDLE handle =
      ::CreateFileW(SystemPath(path).c_str(), AccessRights(access) | READ_CONTROL | WRITE_DAC,
                    kShareAll, security.attributes(), CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    const bool taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
    return Failed(taken ? Status::kExists : Status::kFailed);
  }
  file = File(*this, FromHandle(handle));
  return {};
}

Result WindowsFileSystem::FactsOf(const std::string& path, Links links, FileFacts& facts) {
  bool ok = false;
  const std::wstring wide = SystemPath(path, &ok);
  if (!ok || wide.empty()) return Unnamable();
  const HANDLE handle = OpenForFacts(wide, links, FILE_READ_ATTRIBUTES | READ_CONTROL);
  if (handle == INVALID_HANDLE_VALUE) return FailedMissing();
  const Result result = FactsOfHandle(handle, facts);
  ::CloseHandle(handle);
  return result;
}

Result WindowsFileSystem::FactsAt(const Folder& folder, const std::string& name, FileFacts& facts) {
  const std::string path = PathAt(folder, name);
  if (path.empty()) return {Status::kFailed, "No path for the name in the folder"};
  return FactsOf(path, Links::kRefuse, facts);
}

Result WindowsFileSystem::FactsOfOpen(const Handle& handle, FileFacts& facts) {
  return FactsOfHandle(Native(handle), facts);
}

Result WindowsFileSystem::SetMode(const Handle& handle, Mode mode) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(Native(handle), &info)) return Failed();
  ModeSecurity security(mode, (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
  if (!security.ok()) return {Status::kFailed, "No security descriptor for the mode"};
  const DWORD error =
      ::SetSecurityInfo(Native(handle), SE_FILE_OBJECT,
                        DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                        nullptr, security.dacl(), nullptr);
  if (error != ERROR_SUCCESS) return {Status::kFailed, ErrorText(error)};
  return {};
}

Result WindowsFileSystem::SetModeOf(const std::string& path, Mode mode) {
  bool ok = false;
  const std::wstring wide = SystemPath(path, &ok);
  if (!ok || wide.empty()) return Unnamable();
  const HANDLE handle = OpenForFacts(wide, Links::kFollow, READ_CONTROL | WRITE_DAC);
  if (handle == INVALID_HANDLE_VALUE) return FailedMissing();
  Handle opened(*this, FromHandle(handle));
  return SetMode(opened, mode);
}

// Files here carry no owner numbers (their facts give none), so the one owner that can be
// asked for is the one every file already has: what a process makes is its user's.
Result WindowsFileSystem::SetOwner(const Handle& handle, const OwnerIds& owner) {
  static_cast<void>(handle);
  if (owner == OwnerIds{}) return {};
  return {Status::kFailed, "Owners are not handed on by number on this system"};
}

// Asked of the system itself: an open for the right in question (to write a file's data, to
// add files to a folder), which the file's security descriptor grants or refuses, and the
// read-only attribute, which no open for writing gets past.
Result WindowsFileSystem::MayWrite(const std::string& path) {
  bool ok = false;
  const std::wstring wide = SystemPath(path, &ok);
  if (!ok || wide.empty()) return Unnamable();
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return FailedMissing();
  const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (!folder && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return {Status::kFailed, "The file is read-only"};
  }
  const HANDLE handle =
      ::CreateFileW(wide.c_str(), folder ? FILE_ADD_FILE : FILE_WRITE_DATA,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return FailedMissing();
  ::CloseHandle(handle);
  return {};
}

// The folder before is made current again by its path: this system has no handle a process
// can make its current folder from.
Result WindowsFileSystem::CallWithWorkingFolder(const std::string& path,
                                                const std::function<void()>& call) {
  const DWORD needed = ::GetCurrentDirectoryW(0, nullptr);
  if (needed == 0) return Failed();
  std::wstring before(needed, L'\0');
  const DWORD got = ::GetCurrentDirectoryW(needed, before.data());
  if (got == 0 || got >= needed) return Failed();
  before.resize(got);
  bool ok = false;
  const std::wstring wide = SystemPath(path, &ok);
  if (!ok || wide.empty()) return Unnamable();
  if (!::SetCurrentDirectoryW(wide.c_str())) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_DIRECTORY) return {Status::kNotFolder, ErrorText(error)};
    return {IsMissingError(error) ? Status::kMissing : Status::kFailed, ErrorText(error)};
  }
  try {
    call();
  } catch (...) {
    static_cast<void>(::SetCurrentDirectoryW(before.c_str()));
    throw;
  }
  if (!::SetCurrentDirectoryW(before.c_str())) return Failed();
  return {};
}

Result WindowsFileSystem::List(const Folder& folder, std::vector<std::string>& names) {
  names.clear();
  const std::string path = FolderPath(folder);
  if (path.empty()) return Failed();
  WIN32_FIND_DATAW entry{};
  const HANDLE find = ::FindFirstFileExW(SystemPath(path + "/*").c_str(), FindExInfoBasic, &entry,
                                         FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    if (::GetLastError() == ERROR_FILE_NOT_FOUND) return {};
    return Failed();
  }
  Result result;
  do {
    const std::wstring_view name = entry.cFileName;
    if (name != L"." && name != L"..") names.push_back(Utf8(name));
  } while (::FindNextFileW(find, &entry));
  if (::GetLastError() != ERROR_NO_MORE_FILES) result = Failed();
  ::FindClose(find);
  return result;
}

Result WindowsFileSystem::RenameAt(const Folder& folder, const std::string& from,
                                   const std::string& to) {
  const std::string fromPath = PathAt(folder, from);
  const std::string toPath = PathAt(folder, to);
  if (fromPath.empty() || toPath.empty()) return {Status::kFailed, "No path for the name"};
  // Write-through: the call returns once the new name is on the disk.
  if (!::MoveFileExW(SystemPath(fromPath).c_str(), SystemPath(toPath).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return FailedMissing();
  }
  return {};
}

Result WindowsFileSystem::RemoveAt(const Folder& folder, const std::string& name) {
  const std::string path = PathAt(folder, name);
  if (path.empty()) return {Status::kFailed, "No path for the name in the folder"};
  if (!::DeleteFileW(SystemPath(path).c_str())) return FailedMissing();
  return {};
}

Result WindowsFileSystem::Remove(const std::string& path, EntryKind kind) {
  bool ok = false;
  const std::wstring wide = SystemPath(path, &ok);
  if (!ok || wide.empty()) return Unnamable();
  const BOOL removed =
      kind == EntryKind::kFolder ? ::RemoveDirectoryW(wide.c_str()) : ::DeleteFileW(wide.c_str());
  if (!removed) return FailedMissing();
  return {};
}

Result WindowsFileSystem::Resolve(const std::string& path, std::string& resolved) {
  bool ok = false;
  const std::wstring wide = SystemPath(path, &ok);
  if (!ok || wide.empty()) return Unnamable();
  const HANDLE handle = OpenForFacts(wide, Links::kFollow, FILE_READ_ATTRIBUTES);
  if (handle == INVALID_HANDLE_VALUE) return FailedMissing();
  Folder opened(*this, FromHandle(handle));
  resolved = FolderPath(opened);
  if (resolved.empty()) return Failed();
  return {};
}

Result WindowsFileSystem::ReadAt(const File& file, std::uint64_t offset, void* buffer,
                                 std::size_t count, std::size_t& got) {
  got = 0;
  if (!FitsOffset(offset, count)) return {Status::kFailed, {}};
  const KeptPosition kept(Native(file));
  if (!kept.ok()) return Failed();
  auto* bytes = static_cast<char*>(buffer);
  while (got < count) {
    const std::size_t left = count - got;
    const DWORD want = left > kChunkBytes ? kChunkBytes : static_cast<DWORD>(left);
    OVERLAPPED at = At(offset + got);
    DWORD n = 0;
    if (!::ReadFile(Native(file), bytes + got, want, &n, &at)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      return Failed();
    }
    if (n == 0) break;
    got += n;
  }
  return {};
}

Result WindowsFileSystem::ReadAll(const File& file, std::size_t limit, std::string& bytes) {
  bytes.clear();
  for (;;) {
    const std::size_t before = bytes.size();
    // One byte past the limit is enough to know the input is too long.
    const std::size_t left = limit - before;
    const DWORD want = left >= kChunkBytes ? kChunkBytes : static_cast<DWORD>(left + 1);
    bytes.resize(before + want);
    DWORD n = 0;
    if (!::ReadFile(Native(file), bytes.data() + before, want, &n, nullptr)) {
      // A pipe whose writers are gone has reached its end.
      if (::GetLastError() == ERROR_BROKEN_PIPE)
        n = 0;
      else {
        Result failed = Failed();
        bytes.resize(before);
        return failed;
      }
    }
    bytes.resize(before + n);
    if (n == 0) return {};
    if (bytes.size() > limit) return {Status::kTooLong, {}};
  }
}

Result WindowsFileSystem::WriteAt(const File& file, std::uint64_t offset, std::string_view bytes) {
  if (!FitsOffset(offset, bytes.size())) return {Status::kFailed, {}};
  const KeptPosition kept(Native(file));
  if (!kept.ok()) return Failed();
  std::size_t put = 0;
  while (put < bytes.size()) {
    const std::size_t left = bytes.size() - put;
    const DWORD want = left > kChunkBytes ? kChunkBytes : static_cast<DWORD>(left);
    OVERLAPPED at = At(offset + put);
    DWORD n = 0;
    if (!::WriteFile(Native(file), bytes.data() + put, want, &n, &at)) return Failed();
    if (n == 0) return {Status::kFailed, {}};
    put += n;
  }
  return {};
}

Result WindowsFileSystem::Resize(const File& file, std::uint64_t size) {
  if (!FitsOffset(size, 0)) return {Status::kFailed, {}};
  const KeptPosition kept(Native(file));
  if (!kept.ok()) return Failed();
  LARGE_INTEGER end{};
  end.QuadPart = static_cast<LONGLONG>(size);
  if (!::SetFilePointerEx(Native(file), end, nullptr, FILE_BEGIN) ||
      !::SetEndOfFile(Native(file))) {
    return Failed();
  }
  return {};
}

Result WindowsFileSystem::SyncFile(const File& file, SyncDepth /*depth*/) {
  // The system has one flush for the data and the file's attributes alike.
  if (::FlushFileBuffers(Native(file))) return {};
  if (::GetLastError() != ERROR_ACCESS_DENIED) return Failed();
  // The system flushes only through a handle that may write; a file opened for reading
  // (as the write-ahead log is, to sync what the database wrote to it) is flushed through
  // a second handle on the same file that may.
  const HANDLE writer = ::ReOpenFile(Native(file), GENERIC_WRITE, kShareAll, 0);
  if (writer == INVALID_HANDLE_VALUE) return Failed();
  const BOOL flushed = ::FlushFileBuffers(writer);
  Result result = flushed ? Result{} : Failed();
  ::CloseHandle(writer);
  return result;
}

Result WindowsFileSystem::SyncFolder(const Folder& /*folder*/) {
  // Nothing to call: the system offers no flush of a folder's names to a program that is
  // not an administrator. Its file systems journal every name they make or remove, and a
  // rename here is made with MOVEFILE_WRITE_THROUGH, which returns once it is on the disk.
  return {};
}

Result WindowsFileSystem::Lock(const File& file, LockWait wait) {
  const DWORD flags =
      LOCKFILE_EXCLUSIVE_LOCK | (wait == LockWait::kTry ? LOCKFILE_FAIL_IMMEDIATELY : 0);
  OVERLAPPED at{};
  at.Offset = kLockOffsetLow;
  at.OffsetHigh = kLockOffsetHigh;
  if (::LockFileEx(Native(file), flags, 0, 1, 0, &at)) return {};
  const DWORD error = ::GetLastError();
  const bool held =
      wait == LockWait::kTry && (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING);
  return Failed(held ? Status::kHeld : Status::kFailed);
}

bool WindowsFileSystem::Close(NativeHandle native) {
  return native != -1 && ::CloseHandle(ToHandle(native)) != 0;
}

std::uint64_t WindowsFileSystem::ProcessNumber() { return ::GetCurrentProcessId(); }

}  // namespace dsvalcpy::platform::windows
