/*
 * Feeds a table of settings to ResolveStoreLocation and checks the result code and, on success,
 * the path and whether it is the default one. Each row sets up to three settings, and the rows fix
 * their precedence: a non-empty tree path first, then an absolute data home, then an absolute
 * home. When none of them is usable, the expected code is kStoreNoLocation. The cases only pass
 * strings in, so none of the named folders has to exist.
 */
#include "store/store_location.h"

#include <gtest/gtest.h>

#include <ostream>

namespace dsvalcpy::store {
namespace {

// Rows fill these fields by position, so a new or moved field means changing every row.
struct LocationCase {
  const char* name;
  StoreEnvironment environment;
  directory::ResultCode code;
  // Compared on success only; failing rows put "" here as a filler.
  const char* path;
  // True when the path was built from a data home or home, false when the tree setting gave it.
  bool isDefault;
};

// Names the case in failure messages.
void PrintTo(const LocationCase& c, std::ostream* os) { *os << c.name; }

class StoreLocationTest : public testing::TestWithParam<LocationCase> {};

TEST_P(StoreLocationTest, ResolvesFromTheSettings) {
  const LocationCase& c = GetParam();
  // No row expects "unchanged", so a success that leaves the path unwritten fails the comparison
  // below.
  StoreLocation location{"unchanged", false};
  EXPECT_EQ(ResolveStoreLocation(c.environment, location), c.code);
  if (c.code == directory::kSuccess) {
    EXPECT_EQ(location.path, c.path);
    EXPECT_EQ(location.isDefault, c.isDefault);
  }
}

// The last function turns each row's name into a test name, so names must be unique and use only
// letters, digits and underscores. Example of the joining: "/home/u/.data" and "/home/u/.data/"
// both give "/home/u/.data/dsvalcpy/tree.db", with no doubled slash.
INSTANTIATE_TEST_SUITE_P(
    Settings, StoreLocationTest,
    testing::Values(
        LocationCase{"TreeWinsOverEverything",
                     {"/srv/trees/main.db", "/home/u/.data", "/home/u"},
                     directory::kSuccess,
                     "/srv/trees/main.db",
                     false},
        LocationCase{"RelativeTreeIsTakenAsGiven",
                     {"trees/t.db", {}, "/home/u"},
                     directory::kSuccess,
                     "trees/t.db",
                     false},
        LocationCase{"EmptyTreeCountsAsUnset",
                     {"", "/home/u/.data", "/home/u"},
                     directory::kSuccess,
                     "/home/u/.data/dsvalcpy/tree.db",
                     true},
        LocationCase{"XdgDataHomeWithSlash",
                     {{}, "/home/u/.data/", "/home/u"},
                     directory::kSuccess,
                     "/home/u/.data/dsvalcpy/tree.db",
                     true},
        LocationCase{"RelativeXdgDataHomeIsIgnored",
                     {{}, "data", "/home/u"},
                     directory::kSuccess,
                     "/home/u/.local/share/dsvalcpy/tree.db",
                     true},
        LocationCase{"EmptyXdgDataHomeIsIgnored",
                     {{}, "", "/home/u"},
                     directory::kSuccess,
                     "/home/u/.local/share/dsvalcpy/tree.db",
                     true},
        LocationCase{"HomeAlone",
                     {{}, {}, "/home/u"},
                     directory::kSuccess,
                     "/home/u/.local/share/dsvalcpy/tree.db",
                     true},
        LocationCase{"NothingSet", {{}, {}, {}}, store::kStoreNoLocation, "", false},
        LocationCase{
            "OnlyARelativeXdgDataHome", {{}, "data", ""}, store::kStoreNoLocation, "", false},
        LocationCase{
            "RelativeHomeIsIgnored", {{}, {}, "home/u"}, store::kStoreNoLocation, "", false},
        LocationCase{"RelativeHomeAfterARelativeXdgDataHome",
                     {{}, "data", "."},
                     store::kStoreNoLocation,
                     "",
                     false},
        LocationCase{"AbsoluteXdgDataHomeBeforeARelativeHome",
                     {{}, "/data", "home/u"},
                     directory::kSuccess,
                     "/data/dsvalcpy/tree.db",
                     true}),
    [](const testing::TestParamInfo<LocationCase>& info) { return info.param.name; });

}  // namespace
}  // namespace dsvalcpy::store
