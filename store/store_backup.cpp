#include "store/store_backup.h"

#include <cstdint>
#include <vector>

#include "client/client_result_codes.h"
#include "store/sqlite_database.h"
#include "store/store_location.h"
#include "store/stream_folder.h"

namespace dsvalcpy::store {
namespace {

using directory::kSuccess;

// As long as a run waits for the write lock: every transaction of a run is short.
constexpr int kBusyTimeoutMilliseconds = 60000;

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

// The ids of every stream the store names, read inside the caller's transaction (which the
// read pins to one state of the database).
ResultCode StreamIds(Database& database, std::vector<std::int64_t>& ids) {
  Statement all;
  int result = all.Prepare(database.handle(), "SELECT id FROM streams ORDER BY id");
  if (result != SQLITE_OK) return CodeOfSqliteResult(result);
  while ((result = all.Step()) == SQLITE_ROW) ids.push_back(all.ColumnInt64(0));
  return result == SQLITE_DONE ? kSuccess : CodeOfSqliteResult(result);
}

// The database's pages, the write-ahead log's commits among them, copied in one step under
// the source's open transaction.
ResultCode CopyDatabase(Database& source, platform::FileSystem& files, const std::string& path) {
  Database copy(files);
  int result = copy.Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  if (result != SQLITE_OK) return CodeOfSqliteResult(result);
  sqlite3_backup* backup = sqlite3_backup_init(copy.handle(), "main", source.handle(), "main");
  if (backup == nullptr) return CodeOfSqliteResult(sqlite3_errcode(copy.handle()));
  result = sqlite3_backup_step(backup, -1);
  const int finished = sqlite3_backup_finish(backup);
  if (result != SQLITE_DONE) return CodeOfSqliteResult(result);
  return CodeOfSqliteResult(finished);
}

// Each stream's content, or its marker where it has not been written yet; false with
// `failure` saying which stream failed.
bool CopyStreams(const StreamFolder& source, StreamFolder& copy,
                 const std::vector<std::int64_t>& ids, std::string& failure) {
  std::string bytes;
  for (const std::int64_t id : ids) {
    bool copied = false;
    if (source.IsUnwritten(id)) {
      copied = copy.CreateEmpty(id);
    } else if (source.ReadAll(id, bytes)) {
      copied = copy.Replace(id, bytes);
    } else {
      failure =
          "the stream file " + source.path() + "/" + StreamFolder::NameOf(id) + " cannot be read";
      return false;
    }
    if (!copied) {
      failure =
          "the stream file " + copy.path() + "/" + StreamFolder::NameOf(id) + " cannot be written";
      return false;
    }
  }
  return true;
}

// The copy's file, and the names in its folders, on disk.
bool SyncCopy(platform::FileSystem& files, const std::string& path, const StreamFolder& streams) {
  platform::File file;
  platform::Folder folder;
  return files.OpenForReading(path, platform::Links::kRefuse, file).ok() &&
         files.SyncFile(file, platform::SyncDepth::kFull).ok() && streams.SyncFolder() &&
         files.OpenFolder(FolderOf(path), platform::Links::kFollow, folder).ok() &&
         files.SyncFolder(folder).ok();
}

void RemoveCopy(platform::FileSystem& files, const std::string& path, StreamFolder& streams) {
  for (const std::string& name : streams.AllEntries()) streams.RemoveEntry(name);
  Store::RemoveFiles(files, path);
}

}  // namespace

ResultCode BackUpStore(Store& store, platform::FileSystem& files, const std::string& path,
                       StoreProblem* problem, std::string& failure) {
  failure.clear();
  StoreConnection& connection = store.connection();
  Database& database = connection.database();
  // The write lock keeps every writer's stream content and removals away while the files
  // are copied; a store that cannot be written has no writer to keep away. It is held by a
  // connection of its own: SQLite's backup reads through a connection only outside a write
  // transaction of that connection.
  Database writersKeptAway(files);
  WriteTransaction held(writersKeptAway);
  if (sqlite3_db_readonly(database.handle(), "main") == 0) {
    const char* file = sqlite3_db_filename(database.handle(), "main");
    int result = writersKeptAway.Open(file == nullptr ? "" : file,
                                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    if (result != SQLITE_OK) return CodeOfSqliteResult(result);
    sqlite3_busy_timeout(writersKeptAway.handle(), kBusyTimeoutMilliseconds);
    result = held.Begin();
    if (result != SQLITE_OK) return CodeOfSqliteResult(result);
  }
  ReadTransaction reading(database);
  const int result = reading.Begin();
  if (result != SQLITE_OK) return CodeOfSqliteResult(result);
  std::vector<std::int64_t> ids;
  ResultCode code = StreamIds(database, ids);
  if (code != kSuccess) return code;

  code = Store::MakeEmptyFiles(files, path, problem);
  if (code != kSuccess) return code;
  StreamFolder streams(files, StreamFolderOf(path));
  if (streams.Attach() != StreamFolder::Check::kSafe) {
    failure = "the stream folder " + streams.path() + " cannot be used";
    code = client::kStreamFailed;
  }
  if (code == kSuccess) code = CopyDatabase(database, files, path);
  if (code == kSuccess && !CopyStreams(connection.streams(), streams, ids, failure)) {
    code = client::kStreamFailed;
  }
  if (code == kSuccess && !SyncCopy(files, path, streams)) {
    failure = "the copy cannot be synced to disk";
    code = kStoreFailure;
  }
  if (code != kSuccess) RemoveCopy(files, path, streams);
  return code;
}

}  // namespace dsvalcpy::store
