/*
 * Wraps SQLite statements, connections and write transactions so that their owners release them,
 * and tracks how far a connection's changes have been synced. Open notes whether a log was there,
 * KeepLogAtClose chooses to keep it, and the sync methods meet in SyncLogFile, which works on the
 * -wal file beside the database. Close syncs before it gives up the handle, because the log's path
 * is asked from that handle.
 */
#include "store/sqlite_database.h"

#include <string>
#include <utility>

namespace dsvalcpy::store {

directory::ResultCode CodeOfSqliteResult(int sqliteResult) {
  // Extended codes keep the primary code in their low byte: SQLITE_BUSY_SNAPSHOT is 517, and 517 &
  // 0xff is 5, SQLITE_BUSY.
  switch (sqliteResult & 0xff) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
      return directory::kSuccess;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return store::kStoreBusy;
    case SQLITE_READONLY:
      return store::kStoreReadOnly;
    case SQLITE_CORRUPT:
      return store::kStoreCorrupt;
    case SQLITE_NOTADB:
      return store::kStoreForeign;
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return store::kStoreUnreadable;
    default:
      return store::kStoreFailure;
  }
}

Statement::Statement(Statement&& other) noexcept
    : statement_(std::exchange(other.statement_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  // Without this check a self-move would finalize the statement and then keep the dead pointer.
  if (this != &other) {
    sqlite3_finalize(statement_);
    statement_ = std::exchange(other.statement_, nullptr);
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(statement_); }

int Statement::Prepare(sqlite3* database, std::string_view sql) {
  // Finalizing null does nothing, so this serves a first use and a reuse alike. After a failed
  // prepare the pointer is null and prepared() is false.
  sqlite3_finalize(statement_);
  statement_ = nullptr;
  return sqlite3_prepare_v2(database, sql.data(), static_cast<int>(sql.size()), &statement_,
                            nullptr);
}

void Statement::BindText(int index, std::string_view text) {
  sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void Statement::BindBlob(int index, std::string_view bytes) {
  // A zero-length blob still binds as a blob, not as NULL.
  sqlite3_bind_blob64(statement_, index, bytes.empty() ? "" : bytes.data(), bytes.size(),
                      SQLITE_TRANSIENT);
}

void Statement::BindInt64(int index, std::int64_t number) {
  sqlite3_bind_int64(statement_, index, number);
}

int Statement::Step() { return sqlite3_step(statement_); }

void Statement::Reset() {
  sqlite3_reset(statement_);
  // sqlite3_reset alone keeps the bindings; once cleared, a parameter not bound again reads as
  // NULL, not as the last run's value.
  sqlite3_clear_bindings(statement_);
}

std::int64_t Statement::ColumnInt64(int index) { return sqlite3_column_int64(statement_, index); }

std::string Statement::ColumnBytes(int index) {
  // The blob is asked for before its size, so that the size belongs to the form returned. NULL and
  // a zero-length blob both come back as an empty string.
  const void* bytes = sqlite3_column_blob(statement_, index);
  const int size = sqlite3_column_bytes(statement_, index);
  if (bytes == nullptr || size <= 0) return {};
  return std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(size));
}

Database::Database(Database&& other) noexcept
    : files_(other.files_),
      database_(std::exchange(other.database_, nullptr)),
      syncedChanges_(other.syncedChanges_),
      logExisted_(other.logExisted_),
      keepLog_(std::exchange(other.keepLog_, false)) {}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    // Closed before files_ is replaced, so that this connection's own log is synced through its
    // own file system.
    Close();
    files_ = other.files_;
    database_ = std::exchange(other.database_, nullptr);
    syncedChanges_ = other.syncedChanges_;
    logExisted_ = other.logExisted_;
    keepLog_ = std::exchange(other.keepLog_, false);
  }
  return *this;
}

Database::~Database() { Close(); }

int Database::Open(const std::string& path, int flags) {
  Close();
  const int result = sqlite3_open_v2(path.c_str(), &database_, flags, nullptr);
  if (result != SQLITE_OK) {
    // SQLite usually gives a handle even when opening fails, and it has to be closed too.
    Close();
    return result;
  }
  sqlite3_extended_result_codes(database_, 1);
  platform::FileFacts facts;
  // Looked up before any statement runs, as SQLite makes the log only when the database is first
  // used. A failed lookup counts as no log, which only adds a folder sync.
  logExisted_ = files_->FactsOf(path + "-wal", platform::Links::kRefuse, facts).ok();
  keepLog_ = false;
  syncedChanges_ = 0;
  return SQLITE_OK;
}

void Database::KeepLogAtClose() {
  // Repeated calls cost nothing, so this can follow every commit. Close clears keepLog_, so a
  // reopened connection must be told again.
  if (keepLog_ || database_ == nullptr) return;
  keepLog_ = true;
  sqlite3_db_config(database_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  int persist = 1;
  sqlite3_file_control(database_, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
  Execute("PRAGMA journal_size_limit = 4194304");
}

// True without keepLog_ means only that nothing was tried here; SyncCommits does the sync
// regardless.
bool Database::SyncLog() { return !keepLog_ || SyncCommits(); }

bool Database::SyncCommits() {
  if (database_ == nullptr) return true;
  // Nothing committed since the last sync: nothing to make durable.
  const sqlite3_int64 changes = sqlite3_total_changes64(database_);
  if (changes == syncedChanges_) return true;
  // A log this connection made must keep its name, too.
  switch (SyncLogFile(!logExisted_)) {
    case LogSync::kSynced:
      logExisted_ = true;
      syncedChanges_ = changes;
      return true;
    // syncedChanges_ stays as it was, so the next call looks for the log again.
    case LogSync::kNoLog:  // the last commit went through a checkpoint
      return true;
    case LogSync::kFailed:
      break;
  }
  return false;
}

bool Database::SyncWholeLog() {
  return database_ == nullptr || SyncLogFile(true) != LogSync::kFailed;
}

Database::LogSync Database::SyncLogFile(bool folder) {
  const char* file = sqlite3_db_filename(database_, "main");
  // An in-memory or temporary database has no file name, and so no log to sync.
  if (file == nullptr || *file == '\0') return LogSync::kNoLog;
  const std::string path(file);
  {
    platform::File log;
    const platform::Result opened =
        files_->OpenForReading(path + "-wal", platform::Links::kRefuse, log);
    if (!opened.ok())
      return opened == platform::Status::kMissing ? LogSync::kNoLog : LogSync::kFailed;
    if (!files_->SyncFile(log, platform::SyncDepth::kData).ok()) return LogSync::kFailed;
  }
  if (folder) {
    const std::size_t slash = path.rfind('/');
    // The slash is kept, so "/store.db" gives "/" and not an empty path; "store.db" gives ".".
    const std::string folderPath = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    platform::Folder opened;
    if (!files_->OpenFolder(folderPath, platform::Links::kFollow, opened).ok() ||
        !files_->SyncFolder(opened).ok()) {
      return LogSync::kFailed;
    }
  }
  return LogSync::kSynced;
}

// A failed sync is dropped here, so a caller that must know calls SyncLog first. Closing twice is
// harmless, as sqlite3_close_v2 accepts null.
void Database::Close() {
  (void)SyncLog();  // the run's own sync came earlier (Store::Sync); this one only catches up
  // Every statement is finalized by its owner before the connection goes, so the plain
  // close succeeds; close_v2 keeps a forgotten one from leaking the connection.
  sqlite3_close_v2(database_);
  database_ = nullptr;
  keepLog_ = false;
}

int Database::Execute(const char* sql) {
  return sqlite3_exec(database_, sql, nullptr, nullptr, nullptr);
}

WriteTransaction::~WriteTransaction() { Rollback(); }

int WriteTransaction::Begin() {
  const int result = database_.Execute("BEGIN IMMEDIATE");
  open_ = result == SQLITE_OK;
  return result;
}

int WriteTransaction::Commit() {
  const int result = database_.Execute("COMMIT");
  // A COMMIT that fails, as with SQLITE_BUSY, can leave the transaction open; open_ then stays
  // true and the destructor rolls back.
  if (result == SQLITE_OK) open_ = false;
  return result;
}

void WriteTransaction::Rollback() {
  // SQLite may have rolled back by itself after an error; this ROLLBACK then only fails, and its
  // result is ignored.
  if (open_) database_.Execute("ROLLBACK");
  open_ = false;
}

}  // namespace dsvalcpy::store
