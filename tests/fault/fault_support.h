#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "store/store.h"
#include "store/tree_content.h"
#include "tests/support/content_values.h"

namespace dsvalcpy::testing_fault {

inline std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// What PRAGMA integrity_check says of the database file, all its lines joined ("ok" when
// sound), or why it could not be asked.
inline std::string IntegrityCheck(const std::string& path) {
  sqlite3* database = nullptr;
  if (sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(database);
    return "cannot open";
  }
  std::string answer;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(database, "PRAGMA integrity_check", -1, &statement, nullptr) !=
      SQLITE_OK) {
    answer = std::string("cannot check: ") + sqlite3_errmsg(database);
  } else {
    while (sqlite3_step(statement) == SQLITE_ROW) {
      if (!answer.empty()) answer += "; ";
      answer += reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
  }
  sqlite3_finalize(statement);
  sqlite3_close(database);
  return answer;
}

// Every file under `folder`, by its path relative to it, with its size and a digest of its
// bytes: two snapshots are equal when nothing was made, removed or changed there. SQLite's
// shared-memory index and an empty write-ahead log hold no content and are left out: a
// run that only read may leave them behind.
inline std::map<std::string, std::string> SnapshotFolder(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string relative = std::filesystem::relative(entry.path(), folder).string();
    if (!entry.is_regular_file()) {
      files[relative] = "folder";
      continue;
    }
    const std::string bytes = ReadFile(entry.path().string());
    const bool noContent =
        relative.ends_with("-shm") || (relative.ends_with("-wal") && bytes.empty());
    if (noContent) continue;
    files[relative] = std::to_string(bytes.size()) + " bytes, digest " +
                      std::to_string(std::hash<std::string>{}(bytes));
  }
  return files;
}

using testing_support::ValuesOf;

inline store::ContentValue Text(const std::string& text) {
  return {store::ContentValue::Kind::kText, text, 0};
}

}  // namespace dsvalcpy::testing_fault
