/*
 * Sets up the connection to one store and runs its fixed set of SQL statements, each prepared at
 * its first use and kept for later ones. A Query value indexes both the SQL text and the cached
 * statement, so a new query needs its place in the enum and in the array alike. Prepared hands out
 * the statement, and the methods that bind and step it build on that.
 */
#include "store/store_connection.h"

#include <utility>

namespace dsvalcpy::store {
namespace {

using directory::kSuccess;

// In the order of StoreConnection::Query.
constexpr std::array<const char*, 9> kQueries = {
    "SELECT id, distinguished_name, base_class FROM objects WHERE value_key = ?",
    "SELECT id, name, syntax_id, builtin FROM attribute_schema WHERE folded_name = ?",
    "SELECT value FROM attribute_values WHERE object_id = ? AND attribute_id = ? ORDER BY id",
    "INSERT OR IGNORE INTO attribute_values(object_id, attribute_id, value) VALUES (?, ?, ?)",
    "DELETE FROM attribute_values WHERE object_id = ? AND attribute_id = ?",
    "SELECT id FROM streams WHERE object_id = ? AND attribute_id = ?",
    "INSERT INTO streams(object_id, attribute_id) VALUES (?, ?)",
    "DELETE FROM streams WHERE object_id = ? AND attribute_id = ?",
    "PRAGMA data_version",
};

}  // namespace

StoreConnection::StoreConnection(Database database, std::string context, StreamFolder streams)
    : database_(std::move(database)), context_(std::move(context)), streams_(std::move(streams)) {}

// The pointer given back refers to the cache inside this connection, which keeps ownership. On
// failure `statement` is left as it was and the next call tries to prepare again.
ResultCode StoreConnection::Prepared(Query query, Statement*& statement) {
  Statement& cached = statements_[static_cast<std::size_t>(query)];
  if (!cached.prepared()) {
    const int result =
        cached.Prepare(database_.handle(), kQueries[static_cast<std::size_t>(query)]);
    if (result != SQLITE_OK) return CodeOfSqliteResult(result);
  }
  statement = &cached;
  return kSuccess;
}

ResultCode StoreConnection::ExecuteOnSlot(Query query, std::int64_t objectId,
                                          std::int64_t attributeId) {
  Statement* statement = nullptr;
  const ResultCode code = Prepared(query, statement);
  if (code != kSuccess) return code;
  StatementUse use(*statement);
  statement->BindInt64(1, objectId);
  statement->BindInt64(2, attributeId);
  const int result = statement->Step();
  // SQLITE_DONE says that the statement ran, not that it changed a row: a delete that matches
  // nothing succeeds too.
  return result == SQLITE_DONE ? kSuccess : CodeOfSqliteResult(result);
}

// SQLite changes this number when another connection commits, not for commits of this one, so only
// two readings from the same connection can be compared.
ResultCode StoreConnection::DataVersion(std::int64_t& version) {
  Statement* statement = nullptr;
  const ResultCode code = Prepared(Query::kDataVersion, statement);
  if (code != kSuccess) return code;
  StatementUse use(*statement);
  const int result = statement->Step();
  if (result != SQLITE_ROW) return CodeOfSqliteResult(result);
  version = statement->ColumnInt64(0);
  return kSuccess;
}

}  // namespace dsvalcpy::store
