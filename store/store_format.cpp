/*
 * Defines what a store's database looks like, creates it, and recognizes it again. Recognition has
 * two stages: CheckStoreHeader reads the first bytes of the file without SQLite, and
 * CheckStoreMeta then asks the opened database for its format name and version. CreateStoreSchema
 * writes what both look for: the application id in the header and the rows of the meta table.
 */
#include "store/store_format.h"

#include <array>
#include <cstring>
#include <string>

#include "client/builtin_schema.h"
#include "directory/ascii_case.h"

namespace dsvalcpy::store {
namespace {

using directory::kSuccess;
using directory::ResultCode;

// The length of the header at the start of every SQLite database file; the application id lies
// within it.
constexpr std::size_t kHeaderBytes = 100;
constexpr char kSqliteMagic[] = "SQLite format 3";  // 16 bytes with its NUL
constexpr std::size_t kApplicationIdOffset = 68;

// Attribute values and streams refer to objects and attributes by internal id. Stream ids
// are AUTOINCREMENT so that an id, and with it a stream file name, is never used twice:
// a file left behind by a removed stream can never be taken for a newer one.
constexpr const char* kSchemaSql = R"sql(
CREATE TABLE meta(
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
) WITHOUT ROWID;
CREATE TABLE attribute_schema(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  folded_name TEXT NOT NULL UNIQUE,
  syntax_id INTEGER NOT NULL,
  builtin INTEGER NOT NULL
);
CREATE TABLE objects(
  id INTEGER PRIMARY KEY,
  distinguished_name TEXT NOT NULL,
  folded_name TEXT NOT NULL UNIQUE,
  value_key TEXT NOT NULL,
  base_class TEXT NOT NULL
);
CREATE INDEX objects_by_value_key ON objects(value_key);
CREATE TABLE attribute_values(
  id INTEGER PRIMARY KEY,
  object_id INTEGER NOT NULL REFERENCES objects(id),
  attribute_id INTEGER NOT NULL REFERENCES attribute_schema(id),
  value BLOB NOT NULL,
  UNIQUE(object_id, attribute_id, value)
);
CREATE TABLE streams(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  object_id INTEGER NOT NULL REFERENCES objects(id),
  attribute_id INTEGER NOT NULL REFERENCES attribute_schema(id),
  UNIQUE(object_id, attribute_id)
);
)sql";

// SQLite stores header numbers with the highest byte first: 00 00 01 02 gives 258. Each byte is
// widened before its shift, as a byte of 0x80 or more moved up by 24 would not fit a signed int.
std::uint32_t BigEndian32(const unsigned char* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
         (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

}  // namespace

// Tells a path with nothing there (kStoreMissing) from one that cannot be examined or read
// (kStoreUnreadable) and from one that holds something else (kStoreForeign). Links are followed
// both times.
ResultCode CheckStoreHeader(platform::FileSystem& files, const std::string& path) {
  platform::FileFacts facts;
  const platform::Result looked = files.FactsOf(path, platform::Links::kFollow, facts);
  if (!looked.ok()) return looked == platform::Status::kMissing ? kStoreMissing : kStoreUnreadable;
  if (facts.kind != platform::EntryKind::kFile) return kStoreForeign;
  platform::File file;
  if (!files.OpenForReading(path, platform::Links::kFollow, file).ok()) return kStoreUnreadable;
  std::array<unsigned char, kHeaderBytes> header{};
  std::size_t got = 0;
  if (!files.ReadAt(file, 0, header.data(), header.size(), got).ok()) return kStoreUnreadable;
  // An empty or short file is readable but too small for a database header, so it counts as
  // foreign.
  if (got < header.size()) return kStoreForeign;
  // The size takes in the closing NUL, which is part of the 16 bytes SQLite writes.
  if (std::memcmp(header.data(), kSqliteMagic, sizeof kSqliteMagic) != 0) return kStoreForeign;
  if (BigEndian32(header.data() + kApplicationIdOffset) != kApplicationId) return kStoreForeign;
  return kSuccess;
}

ResultCode CreateStoreSchema(Database& database) {
  // These run before the transaction begins because SQLite cannot switch to WAL inside one. The
  // mode is recorded in the file, so later connections find it set.
  const std::string pragmas =
      "PRAGMA application_id = " + std::to_string(kApplicationId) + "; PRAGMA journal_mode = WAL;";
  int result = database.Execute(pragmas.c_str());
  if (result != SQLITE_OK) return CodeOfSqliteResult(result);

  WriteTransaction transaction(database);
  result = transaction.Begin();
  if (result == SQLITE_OK) result = database.Execute(kSchemaSql);
  if (result != SQLITE_OK) return CodeOfSqliteResult(result);

  Statement meta;
  result = meta.Prepare(database.handle(), "INSERT INTO meta(key, value) VALUES (?, ?)");
  if (result != SQLITE_OK) return CodeOfSqliteResult(result);
  const std::string version = std::to_string(kFormatVersion);
  // The first pair spells out its type so that the list has one to deduce; the other two are
  // converted to it.
  for (const auto& [key, value] : {std::pair<const char*, std::string>{"format", kFormatName},
                                   {"version", version},
                                   {"context", ""}}) {
    meta.BindText(1, key);
    meta.BindText(2, value);
    result = meta.Step();
    // The statement has to be reset before it can be bound again for the next row. The outcome is
    // already kept in `result`.
    meta.Reset();
    if (result != SQLITE_DONE) return CodeOfSqliteResult(result);
  }

  Statement schema;
  result = schema.Prepare(database.handle(),
                          "INSERT INTO attribute_schema(name, folded_name, syntax_id, builtin) "
                          "VALUES (?, ?, ?, 1)");
  if (result != SQLITE_OK) return CodeOfSqliteResult(result);
  for (const client::AttributeDefinition& definition : client::BuiltinSchema()) {
    schema.BindText(1, definition.name);
    // The folded name is unique in the table, so two definitions that differ only in ASCII case
    // would make the insert fail.
    schema.BindText(2, directory::AsciiFold(definition.name));
    schema.BindInt64(3, definition.syntaxId);
    result = schema.Step();
    schema.Reset();
    if (result != SQLITE_DONE) return CodeOfSqliteResult(result);
  }
  // Tables, meta rows and built-in attributes become permanent together here; the returns above
  // leave without committing any of them.
  return CodeOfSqliteResult(transaction.Commit());
}

ResultCode CheckStoreMeta(Database& database) {
  Statement statement;
  int result = statement.Prepare(database.handle(), "SELECT key, value FROM meta");
  // The low byte of an extended SQLite code is its primary code: 257 & 0xff is 1, SQLITE_ERROR.
  // Other failures, such as a busy database, keep their own code.
  if (result != SQLITE_OK) {
    // A database that carries the store's application id but has no meta table was not
    // made by this store.
    return (result & 0xff) == SQLITE_ERROR ? kStoreForeign : CodeOfSqliteResult(result);
  }
  std::string format;
  std::string version;
  while ((result = statement.Step()) == SQLITE_ROW) {
    const std::string key = statement.ColumnBytes(0);
    // Rows with other keys, such as the context, are passed over.
    if (key == "format") format = statement.ColumnBytes(1);
    if (key == "version") version = statement.ColumnBytes(1);
  }
  if (result != SQLITE_DONE) return CodeOfSqliteResult(result);
  // The name is compared before the version, since a version number means something only within
  // this format. A database that differs in both is reported as foreign.
  if (format != kFormatName) return kStoreForeign;
  if (version != std::to_string(kFormatVersion)) return kStoreVersion;
  return kSuccess;
}

}  // namespace dsvalcpy::store
