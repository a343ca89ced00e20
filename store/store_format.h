#pragma once

#include <cstdint>
#include <string>

#include "directory/result_codes.h"
#include "platform/file_system.h"
#include "store/sqlite_database.h"
#include "store/store_result_codes.h"

namespace dsvalcpy::store {

// What marks a file as a store of this format: the SQLite header's application id, and in
// the meta table a format name and a version. The header is read before SQLite opens the
// file, so that a foreign file is refused without SQLite touching it (no journal, no -wal).
inline constexpr std::uint32_t kApplicationId = 0x44535654;  // "DSVT"
inline constexpr const char* kFormatName = "dsvalcpy tree store";
inline constexpr int kFormatVersion = 1;

// kSuccess when `path` is a regular file whose header says it is a store; otherwise
// kStoreMissing, kStoreUnreadable or kStoreForeign. Read through `files`.
[[nodiscard]] directory::ResultCode CheckStoreHeader(platform::FileSystem& files,
                                                     const std::string& path);

// Creates the tables of an empty store, the meta rows and the built-in schema, in one
// transaction, and marks the file with the application id and write-ahead logging.
[[nodiscard]] directory::ResultCode CreateStoreSchema(Database& database);

// Checks the meta rows of an open store: kStoreForeign, kStoreVersion or kStoreCorrupt.
[[nodiscard]] directory::ResultCode CheckStoreMeta(Database& database);

}  // namespace dsvalcpy::store
