#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "directory/result_codes.h"
#include "platform/file_system.h"
#include "store/store_result_codes.h"

namespace dsvalcpy::store {

// The store's code for an SQLite result that is not success.
[[nodiscard]] directory::ResultCode CodeOfSqliteResult(int sqliteResult);

// One prepared statement. Names and values reach SQL only through the Bind calls, never
// as text of the statement.
class Statement {
 public:
  Statement() = default;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // SQLITE_OK, or the error that preparing `sql` gave.
  [[nodiscard]] int Prepare(sqlite3* database, std::string_view sql);
  bool prepared() const { return statement_ != nullptr; }

  // Parameters count from 1. Text and blobs are copied at once.
  void BindText(int index, std::string_view text);
  void BindBlob(int index, std::string_view bytes);
  void BindInt64(int index, std::int64_t number);

  // SQLITE_ROW, SQLITE_DONE or an error.
  [[nodiscard]] int Step();
  // Makes the statement ready to run again, with its bindings cleared.
  void Reset();

  [[nodiscard]] std::int64_t ColumnInt64(int index);
  // Text and blob columns copied out (both may hold any bytes).
  [[nodiscard]] std::string ColumnBytes(int index);

 private:
  sqlite3_stmt* statement_ = nullptr;
};

// One connection to a database file.
//
// Durability. Commits in write-ahead-log mode with synchronous NORMAL are not synced one by
// one. A connection told KeepLogAtClose (the one that makes a run's many small commits)
// makes what it committed durable once, when it closes: the log is synced there, before
// the process can end, and kept rather than checkpointed and deleted. Checkpoints then come
// when the log has grown (SQLite's own 1000 pages), and journal_size_limit cuts it back
// after one. Any SQLite, the sqlite3 shell included, reads a database with its log beside
// it; any other connection closes the usual way, checkpointing and removing the log.
class Database {
 public:
  // The log and its folder are synced through `files`.
  explicit Database(platform::FileSystem& files) : files_(&files) {}
  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  // sqlite3_open_v2 with `flags`; SQLITE_OK or the error. Extended result codes are on, so
  // that a read-only or busy database can be told from other failures.
  [[nodiscard]] int Open(const std::string& path, int flags);
  // Syncs the write-ahead log when this connection was told KeepLogAtClose and changed
  // anything, then closes.
  void Close();
  void KeepLogAtClose();
  // Makes every commit of this connection so far durable (for a connection told
  // KeepLogAtClose: one sync of the log, and of its folder when this connection made it).
  // False when a sync failed.
  [[nodiscard]] bool SyncLog();
  // The same for any connection, whether or not its close would make them durable anyway.
  [[nodiscard]] bool SyncCommits();
  // Makes every commit in the log durable, whichever connection or process made it: one sync
  // of the log as it is and one of its folder. False when a sync failed.
  [[nodiscard]] bool SyncWholeLog();

  // Runs statements that take no parameters; SQLITE_OK or the error.
  int Execute(const char* sql);

  sqlite3* handle() const { return database_; }

 private:
  enum class LogSync { kSynced, kNoLog, kFailed };
  // Syncs the log file as it is, and its folder when `folder`.
  [[nodiscard]] LogSync SyncLogFile(bool folder);

  platform::FileSystem* files_;
  sqlite3* database_ = nullptr;
  sqlite3_int64 syncedChanges_ = 0;  // total changes at the last sync
  bool logExisted_ = false;          // the write-ahead log was there when this connection opened
  bool keepLog_ = false;
};

// A write transaction that rolls back unless committed. BEGIN IMMEDIATE takes the write
// lock at once, so that two runs never both read and then both try to write (which the
// busy timeout cannot resolve).
class WriteTransaction {
 public:
  explicit WriteTransaction(Database& database) : database_(database) {}
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;
  ~WriteTransaction();

  [[nodiscard]] int Begin();
  [[nodiscard]] int Commit();
  void Rollback();

 private:
  Database& database_;
  bool open_ = false;
};

// A statement handed out for one use: reset when the use ends, so that no half-read
// result keeps a snapshot of the database open.
class StatementUse {
 public:
  StatementUse() = default;
  explicit StatementUse(Statement& statement) : statement_(&statement) {}
  StatementUse(const StatementUse&) = delete;
  StatementUse& operator=(const StatementUse&) = delete;
  ~StatementUse() {
    if (statement_ != nullptr) statement_->Reset();
  }
  Statement* operator->() const { return statement_; }

 private:
  Statement* statement_ = nullptr;
};

// A read transaction: every query in it sees the same state of the database.
class ReadTransaction {
 public:
  explicit ReadTransaction(Database& database) : database_(database) {}
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;
  ~ReadTransaction() {
    if (open_) database_.Execute("ROLLBACK");
  }

  [[nodiscard]] int Begin() {
    const int result = database_.Execute("BEGIN");
    open_ = result == SQLITE_OK;
    return result;
  }

 private:
  Database& database_;
  bool open_ = false;
};

}  // namespace dsvalcpy::store
