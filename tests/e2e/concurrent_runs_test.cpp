// Two runs of the built dsvalcpy on one store at the same time.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "tests/support/e2e_support.h"

namespace dsvalcpy::testing_e2e {
namespace {

// Two users with many descriptions each, and two to copy them to, so that the runs (one
// modify call per value) are long enough to overlap.
std::string TwoPairs(int valueCount) {
  // With withValues false the loop ends before its first pass and the Description list stays
  // empty, as for the two copies. With it true, "Alpha" gets "Alpha note 0", "Alpha note 1" and so
  // on, all distinct.
  auto object = [valueCount](const std::string& name, bool withValues) {
    std::string values;
    for (int i = 0; withValues && i < valueCount; ++i) {
      if (i > 0) values += ", ";
      values += "\"" + name + " note " + std::to_string(i) + "\"";
    }
    return R"({"name": "CN=)" + name + R"(.O=O", "class": "User",
               "attributes": {"Description": [)" +
           values + "]}}";
  };
  return R"({"objects": [{"name": "O=O", "class": "Organization"}, )" + object("Alpha", true) +
         ", " + object("Beta", true) + ", " + object("AlphaCopy", false) + ", " +
         object("BetaCopy", false) + "]}";
}

// Returns the rows of SQLite's check run together, which is exactly "ok" for a sound database. If
// the open or the prepare fails the result is empty, so the caller's comparison with "ok" fails
// too.
std::string IntegrityCheck(const std::string& path) {
  sqlite3* database = nullptr;
  std::string verdict;
  if (sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(database, "PRAGMA integrity_check", -1, &statement, nullptr) ==
        SQLITE_OK) {
      while (sqlite3_step(statement) == SQLITE_ROW) {
        verdict += reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
      }
    }
    // Finalizing comes before the close, since sqlite3_close refuses a connection that still has a
    // statement. A null statement, left by a failed prepare, is allowed here.
    sqlite3_finalize(statement);
  }
  // The close stands outside the if because a failed open can still hand back a connection to
  // release.
  sqlite3_close(database);
  return verdict;
}

TEST(ConcurrentRunsTest, TwoRunsStartedTogetherBothComplete) {
  TestStore store;
  store.Make({TwoPairs(200)});
  // The expected content is worked out from the store before either run. The two pairs share no
  // object, so the outcome is the same whichever run commits first.
  store::TreeContent expected = store.Content();
  Synchronize(expected, "CN=Alpha.O=O", "CN=AlphaCopy.O=O", "Description");
  Synchronize(expected, "CN=Beta.O=O", "CN=BetaCopy.O=O", "Description");

  const std::map<std::string, std::string> environment{{"DSVALCPY_TREE", store.path()}};
  // Both processes are made before the first Finish; finishing one before making the other would
  // leave nothing to overlap.
  Process first(DSVALCPY_BINARY, {"Alpha.O", "AlphaCopy.O", "Description"}, environment);
  Process second(DSVALCPY_BINARY, {"Beta.O", "BetaCopy.O", "Description"}, environment);
  const ProcessResult firstResult = first.Finish();
  const ProcessResult secondResult = second.Finish();

  EXPECT_EQ(firstResult.out, "Success! Synchronized: Alpha.O \"Description\" -> AlphaCopy.O\n");
  EXPECT_EQ(firstResult.status, 0);
  EXPECT_EQ(secondResult.out, "Success! Synchronized: Beta.O \"Description\" -> BetaCopy.O\n");
  EXPECT_EQ(secondResult.status, 0);
  EXPECT_EQ(IntegrityCheck(store.path()), "ok");
  EXPECT_EQ(store.Content(), expected);
}

}  // namespace
}  // namespace dsvalcpy::testing_e2e
