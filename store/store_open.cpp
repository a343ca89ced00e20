#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "store/store.h"
#include "store/store_format.h"
#include "store/store_location.h"

namespace dsvalcpy::store {
namespace {

using directory::kSuccess;

// Long enough that runs queueing for the write lock never fail for it: every transaction
// of a run is short, so a wait this long means something holds the store open for writing.
constexpr int kBusyTimeoutMilliseconds = 60000;

// Makes the folders that lead to `path`, owner-only, as a new per-user data folder should be.
bool MakeParentFolders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

struct FreeDeleter {
  void operator()(char* text) const { std::free(text); }
};

// A store file the user may trust: no link, the user's own (root may open any), and not
// writable by group or others, who could otherwise change what every run reads.
bool IsSafeStoreFile(const struct stat& status) {
  if (S_ISLNK(status.st_mode)) return false;
  const uid_t user = ::geteuid();
  if (user != 0 && status.st_uid != user) return false;
  return (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

void RemoveDatabaseFiles(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    ::unlink((path + suffix).c_str());
  }
}

}  // namespace

Store::Store(std::string path, Database database, std::string context, StreamFolder streams)
    : path_(std::move(path)),
      connection_(std::move(database), std::move(context), std::move(streams)) {}

ResultCode Store::Open(const std::string& path, std::unique_ptr<Store>& store) {
  store.reset();
  struct stat status {};
  if (::lstat(path.c_str(), &status) == 0 && !IsSafeStoreFile(status)) return kStoreUnsafe;
  ResultCode code = CheckStoreHeader(path);
  if (code != kSuccess) return code;
  // The file itself is no link (above); the folders that lead to it may be. Resolved once,
  // so that the database, its journal files and the stream folder lie side by side.
  std::unique_ptr<char, FreeDeleter> resolved(::realpath(path.c_str(), nullptr));
  if (!resolved) return kStoreUnreadable;
  const std::string resolvedPath = resolved.get();

  StreamFolder streams(StreamFolderOf(resolvedPath));
  switch (streams.Attach()) {
    case StreamFolder::Check::kSafe:
    case StreamFolder::Check::kMissing:  // made when the first stream needs it
      break;
    case StreamFolder::Check::kUnsafe:
      return kStoreUnsafe;
    case StreamFolder::Check::kFailed:
      return kStoreUnreadable;
  }

  Database database;
  int result = database.Open(resolvedPath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  if (result != SQLITE_OK) return CodeOfSqliteResult(result);
  if (sqlite3_db_readonly(database.handle(), "main") == 1) return kStoreReadOnly;
  sqlite3_busy_timeout(database.handle(), kBusyTimeoutMilliseconds);
  // With write-ahead logging a commit that is not synced at once cannot corrupt the store;
  // at worst the last commits before a power failure are lost.
  result = database.Execute("PRAGMA synchronous = NORMAL");
  if (result != SQLITE_OK) return CodeOfSqliteResult(result);

  code = CheckStoreMeta(database);
  if (code != kSuccess) return code;

  Statement context;
  result = context.Prepare(database.handle(), "SELECT value FROM meta WHERE key = 'context'");
  if (result != SQLITE_OK) return CodeOfSqliteResult(result);
  result = context.Step();
  if (result != SQLITE_ROW)
    return result == SQLITE_DONE ? kStoreCorrupt : CodeOfSqliteResult(result);
  std::string defaultContext = context.ColumnBytes(0);
  context = Statement();

  store.reset(new Store(path, std::move(database), std::move(defaultContext), std::move(streams)));
  store->connection_.RemoveOrphanStreamFiles();
  return kSuccess;
}

ResultCode Store::Create(const std::string& path, bool createParentFolders) {
  if (path.empty()) return store::kStoreMissing;
  if (createParentFolders && !MakeParentFolders(path)) return kStoreFailure;
  struct stat status {};
  if (::lstat(path.c_str(), &status) == 0) return kStoreExists;

  // The stream folder is made here, and one that is there already is refused, even empty:
  // a folder someone else made, or a link they put in its place, could lead the stream
  // files into their hands.
  StreamFolder streams(StreamFolderOf(path));
  if (::lstat(streams.path().c_str(), &status) == 0) return kStoreExists;
  if (::mkdir(streams.path().c_str(), 0700) != 0) {
    return errno == EEXIST ? kStoreExists : kStoreFailure;
  }
  ::chmod(streams.path().c_str(), 0700);  // whatever the umask took away

  // The file is made here, owner-only, and not by SQLite, which would make it readable by
  // all; its -wal and -shm files take the same permissions from it.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    const ResultCode failure = errno == EEXIST ? kStoreExists : kStoreFailure;
    ::rmdir(streams.path().c_str());
    return failure;
  }
  ::fchmod(fd, 0600);
  ::close(fd);

  ResultCode code;
  {
    Database database;
    const int result = database.Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    code = result == SQLITE_OK ? CreateStoreSchema(database) : CodeOfSqliteResult(result);
  }
  if (code != kSuccess) {
    RemoveDatabaseFiles(path);
    ::rmdir(streams.path().c_str());
  }
  return code;
}

}  // namespace dsvalcpy::store
