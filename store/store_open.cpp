#include <utility>

#include "store/store.h"
#include "store/store_format.h"
#include "store/store_location.h"

namespace dsvalcpy::store {
namespace {

using directory::kSuccess;
using platform::Status;

// Long enough that runs queueing for the write lock never fail for it: every transaction
// of a run is short, so a wait this long means something holds the store open for writing.
constexpr int kBusyTimeoutMilliseconds = 60000;

// Makes the folders that lead to `path`, owner-only, as a new per-user data folder should be.
bool MakeParentFolders(platform::FileSystem& files, const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const platform::Result made =
        files.MakeFolder(path.substr(0, slash), platform::kOwnerOnlyFolder);
    if (!made.ok() && made != Status::kExists) return false;
  }
  return true;
}

// Whether anything is there under `path` itself (a link is not followed).
bool IsThere(platform::FileSystem& files, const std::string& path,
             platform::FileFacts* facts = nullptr) {
  platform::FileFacts found;
  if (!files.FactsOf(path, platform::Links::kRefuse, found).ok()) return false;
  if (facts != nullptr) *facts = found;
  return true;
}

// Makes the store file, empty and exclusively, readable and writable by its owner alone
// whatever the file-creation mask. kSuccess, kStoreExists or kStoreFailure.
ResultCode MakeStoreFile(platform::FileSystem& files, const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folderPath =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  platform::Folder folder;
  if (!files.OpenFolder(folderPath, platform::Links::kFollow, folder).ok()) return kStoreFailure;
  platform::File file;
  const platform::Result created =
      files.CreateAt(folder, name, platform::Access::kWrite, platform::kOwnerOnlyFile, file);
  if (!created.ok()) return created == Status::kExists ? kStoreExists : kStoreFailure;
  (void)files.SetMode(file, platform::kOwnerOnlyFile);
  return kSuccess;
}

void RemoveDatabaseFiles(platform::FileSystem& files, const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    (void)files.Remove(path + suffix, platform::EntryKind::kFile);
  }
}

}  // namespace

Store::Store(std::string path, Database database, std::string context, StreamFolder streams)
    : path_(std::move(path)),
      connection_(std::move(database), std::move(context), std::move(streams)) {}

ResultCode Store::Open(platform::FileSystem& files, const std::string& path,
                       std::unique_ptr<Store>& store) {
  store.reset();
  // A store file the user may trust: no link, the user's own (root may open any), and not
  // writable by group or others, who could otherwise change what every run reads.
  platform::FileFacts facts;
  if (IsThere(files, path, &facts) && facts.trust != platform::Trust::kTrusted) {
    return kStoreUnsafe;
  }
  ResultCode code = CheckStoreHeader(files, path);
  if (code != kSuccess) return code;
  // The file itself is no link (above); the folders that lead to it may be. Resolved once,
  // so that the database, its journal files and the stream folder lie side by side.
  std::string resolvedPath;
  if (!files.Resolve(path, resolvedPath).ok()) return kStoreUnreadable;

  // What a run makes in the store is its owner's, whoever runs it (root may open any store).
  StreamFolder streams(files, StreamFolderOf(resolvedPath), facts.ownerIds);
  switch (streams.Attach()) {
    case StreamFolder::Check::kSafe:
    case StreamFolder::Check::kMissing:  // made when the first stream needs it
      break;
    case StreamFolder::Check::kUnsafe:
      return kStoreUnsafe;
    case StreamFolder::Check::kFailed:
      return kStoreUnreadable;
  }

  Database database(files);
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

ResultCode Store::Create(platform::FileSystem& files, const std::string& path,
                         bool createParentFolders) {
  if (path.empty()) return store::kStoreMissing;
  if (createParentFolders && !MakeParentFolders(files, path)) return kStoreFailure;
  if (IsThere(files, path)) return kStoreExists;

  // The stream folder is made here, and one that is there already is refused, even empty:
  // a folder someone else made, or a link they put in its place, could lead the stream
  // files into their hands.
  StreamFolder streams(files, StreamFolderOf(path));
  if (IsThere(files, streams.path())) return kStoreExists;
  const platform::Result folderMade = files.MakeFolder(streams.path(), platform::kOwnerOnlyFolder);
  if (!folderMade.ok()) return folderMade == Status::kExists ? kStoreExists : kStoreFailure;
  // Whatever the file-creation mask took away.
  (void)files.SetModeOf(streams.path(), platform::kOwnerOnlyFolder);

  // The file is made here, owner-only, and not by SQLite, which would make it readable by
  // all; its -wal and -shm files take the same permissions from it.
  const ResultCode fileMade = MakeStoreFile(files, path);
  if (fileMade != kSuccess) {
    (void)files.Remove(streams.path(), platform::EntryKind::kFolder);
    return fileMade;
  }

  ResultCode code;
  {
    Database database(files);
    const int result = database.Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    code = result == SQLITE_OK ? CreateStoreSchema(database) : CodeOfSqliteResult(result);
  }
  if (code != kSuccess) {
    RemoveDatabaseFiles(files, path);
    (void)files.Remove(streams.path(), platform::EntryKind::kFolder);
  }
  return code;
}

}  // namespace dsvalcpy::store
