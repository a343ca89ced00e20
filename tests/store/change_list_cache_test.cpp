// The change-list cache alone: what it lets a modify skip after one committed modify, and
// that anything another connection or another kind of change may have touched is forgotten.
#include "store/change_list_cache.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace dsvalcpy::store {
namespace {

constexpr std::int64_t kVersion = 7;
constexpr std::int64_t kObject = 3;
constexpr ValueSlot kSlot{kObject, 11};

// A cache after one committed modify of `size` changes to kObject at kVersion, whose slot
// kSlot ended holding "a" and "b".
ChangeListCache AfterOneModify(bool onlyAdds, std::size_t size) {
  ChangeListCache cache;
  cache.BeginModify();
  cache.SeeDataVersion(kVersion);
  SlotChanges slots;
  slots[kSlot].added = {"a", "b"};
  cache.Committed(kVersion, kObject, onlyAdds, size, slots);
  return cache;
}

TEST(ChangeListCacheAlone, SkipsAllOfTheLastAddsOnlyWhenTheListRepeatsThemForTheSameObject) {
  struct Case {
    const char* what;
    bool onlyAdds;          // of the committed modify of 2 changes
    std::int64_t version;   // seen by the next modify
    std::int64_t objectId;  // of the next modify
    std::size_t repeated;   // as its caller says
    std::size_t size;       // of its list
    std::size_t skippable;
  };
  const Case cases[] = {
      {"repeats them all and adds one", true, kVersion, kObject, 2, 3, 2},
      {"repeats them all, nothing new", true, kVersion, kObject, 3, 2, 2},
      {"repeats fewer than them", true, kVersion, kObject, 1, 3, 0},
      {"a shorter list", true, kVersion, kObject, 2, 1, 0},
      {"another object", true, kVersion, kObject + 1, 2, 3, 0},
      {"another connection committed", true, kVersion + 1, kObject, 2, 3, 0},
      {"the last modify did more than add", false, kVersion, kObject, 2, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChangeListCache cache = AfterOneModify(c.onlyAdds, 2);
    cache.BeginModify();
    cache.SeeDataVersion(c.version);
    EXPECT_EQ(cache.Skippable(c.objectId, c.repeated, c.size), c.skippable);
  }
}

TEST(ChangeListCacheAlone, WhatTheLastModifyLeftIsGoodForTheNextModifyOnly) {
  ChangeListCache cache = AfterOneModify(true, 2);
  cache.BeginModify();
  cache.SeeDataVersion(kVersion);
  EXPECT_EQ(cache.Skippable(kObject, 2, 3), 2u);
  // That modify failed, committing nothing: the one after it skips nothing.
  cache.BeginModify();
  cache.SeeDataVersion(kVersion);
  EXPECT_EQ(cache.Skippable(kObject, 3, 3), 0u);
  // Its values stay known: they were committed, and nobody has committed since.
  EXPECT_TRUE(cache.KnownPresent(kSlot, "a", {}));
}

TEST(ChangeListCacheAlone, KnowsTheValuesOfItsCommitsAsTheModifyUnderWayLeavesThem) {
  ChangeListCache cache = AfterOneModify(true, 2);
  cache.BeginModify();
  cache.SeeDataVersion(kVersion);
  SlotChanges pending;
  EXPECT_TRUE(cache.KnownPresent(kSlot, "a", pending));
  EXPECT_FALSE(cache.KnownPresent(kSlot, "c", pending));
  EXPECT_FALSE(cache.KnownPresent({kObject, 12}, "a", pending));
  pending[kSlot].added = {"c"};
  EXPECT_TRUE(cache.KnownPresent(kSlot, "c", pending));
  EXPECT_TRUE(cache.KnownPresent(kSlot, "a", pending));
  pending[kSlot].cleared = true;  // removed in this modify, then "c" added
  EXPECT_FALSE(cache.KnownPresent(kSlot, "a", pending));
  EXPECT_TRUE(cache.KnownPresent(kSlot, "c", pending));

  // Committed: the slot holds "c" only from now on.
  cache.Committed(kVersion, kObject, false, 2, pending);
  EXPECT_TRUE(cache.KnownPresent(kSlot, "c", {}));
  EXPECT_FALSE(cache.KnownPresent(kSlot, "a", {}));
}

TEST(ChangeListCacheAlone, ForgetsEverythingWhenItCannotBeRight) {
  struct Case {
    const char* what;
    void (*between)(ChangeListCache&);  // after the committed modify
    std::int64_t nextVersion;           // the data version the next modify sees
    bool kept;                          // what the modify left still known
  };
  const Case cases[] = {
      {"nothing: all is still right", [](ChangeListCache&) {}, kVersion, true},
      {"another connection committed", [](ChangeListCache&) {}, kVersion + 1, false},
      {"a load", [](ChangeListCache& cache) { cache.Forget(); }, kVersion, false},
      {"another change of this connection", [](ChangeListCache& cache) { cache.Distrust(); },
       kVersion, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChangeListCache cache = AfterOneModify(true, 2);
    c.between(cache);
    cache.BeginModify();
    cache.SeeDataVersion(c.nextVersion);
    EXPECT_EQ(cache.Skippable(kObject, 2, 3), c.kept ? 2u : 0u);
    EXPECT_EQ(cache.KnownPresent(kSlot, "a", {}), c.kept);
  }
}

}  // namespace
}  // namespace dsvalcpy::store
