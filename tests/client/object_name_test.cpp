#include "client/object_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dsvalcpy::client {
namespace {

using client::kAmbiguousName;
using client::kMalformedName;
using client::kNameTooLong;
using directory::kNoSuchObject;
using directory::kSuccess;

constexpr const char* kTamsk = "CN=Tamsk.OU=OU.O=O";

struct NameCase {
  const char* text;
  const char* context;
  bool matchesTamsk;
};

class NameMatchTest : public testing::TestWithParam<NameCase> {};

TEST_P(NameMatchTest, ResolvesAndMatchesTheStoredName) {
  const NameCase& c = GetParam();
  ObjectName stored;
  ASSERT_EQ(ParseDistinguishedName(kTamsk, stored), kSuccess);
  ObjectName name;
  ASSERT_EQ(ResolveObjectName(c.text, c.context, name), kSuccess);
  EXPECT_EQ(NameMatches(name, stored), c.matchesTamsk);
  // Every name that can match has the stored name's key: a store finds it through the key.
  if (c.matchesTamsk) {
    EXPECT_EQ(ValueKey(name), ValueKey(stored));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, NameMatchTest,
    testing::Values(NameCase{".Tamsk.OU.O", "", true},  //
                    NameCase{"Tamsk.OU.O", "", true},   // no context: from the root
                    NameCase{"CN=Tamsk.OU=OU.O=O", "", true},
                    NameCase{".cn=tamsk.ou=ou.o=o", "", true}, NameCase{"TAMSK.ou.O", "", true},
                    NameCase{"CN=Tamsk.OU.O=O", "", true},  // typed and typeless mixed
                    NameCase{"Tamsk", "OU=OU.O=O", true}, NameCase{"Tamsk", "ou.o", true},
                    NameCase{"Tamsk.OU", "O", true}, NameCase{"CN=Tamsk", ".OU=OU.O=O", true},
                    NameCase{".Tamsk.OU.O", "OU=Elsewhere.O=O", true},  // the dot wins
                    NameCase{"OU=Tamsk.OU.O", "", false},               // type differs
                    NameCase{"CN=Tamsk.O=OU.O", "", false},
                    NameCase{"Tamsk.OU", "", false},  // too few components
                    NameCase{"Tamsk", "", false},
                    NameCase{"Tamsk.OU.O", "O", false},  // context appended: too many
                    NameCase{"Tamsk.OU.O.X", "", false}, NameCase{"Tams.OU.O", "", false},
                    NameCase{"Tamsk .OU.O", "", false}));  // blanks are not trimmed

struct MalformedCase {
  std::string text;
  std::string context;
  directory::ResultCode code;
};

class MalformedNameTest : public testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedNameTest, IsRefusedWithItsCode) {
  const MalformedCase& c = GetParam();
  ObjectName name;
  name.components.push_back({"CN", "left over"});
  EXPECT_EQ(ResolveObjectName(c.text, c.context, name), c.code);
  EXPECT_TRUE(name.components.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Names, MalformedNameTest,
    testing::Values(
        MalformedCase{"", "", kMalformedName},  //
        MalformedCase{".", "", kMalformedName}, MalformedCase{"...", "", kMalformedName},
        MalformedCase{"..Tamsk", "", kMalformedName}, MalformedCase{"Tamsk..O", "", kMalformedName},
        MalformedCase{"Tamsk.OU.O.", "", kMalformedName},
        MalformedCase{"CN=.OU=OU", "", kMalformedName}, MalformedCase{"CN=", "", kMalformedName},
        MalformedCase{"=Tamsk", "", kMalformedName}, MalformedCase{"CN=a=b", "", kMalformedName},
        MalformedCase{"Tam\\sk", "", kMalformedName}, MalformedCase{"Tamsk\\", "", kMalformedName},
        MalformedCase{std::string("Ta\0msk", 6), "", kMalformedName},
        MalformedCase{"Tamsk", "OU..O", kMalformedName},
        MalformedCase{std::string(1024, 'a'), "", kNameTooLong},
        MalformedCase{std::string(1022, 'a'), "O", kNameTooLong}));

TEST(ObjectNameTest, LongestNameIsAccepted) {
  ObjectName name;
  EXPECT_EQ(ResolveObjectName(std::string(1021, 'a'), "O", name), kSuccess);
  EXPECT_EQ(FormatName(name).size(), kMaxNameLength);
}

TEST(ObjectNameTest, StoredNamesMustBeTyped) {
  ObjectName name;
  EXPECT_EQ(ParseDistinguishedName("CN=Tamsk.OU.O=O", name), kMalformedName);
  EXPECT_EQ(ParseDistinguishedName(".CN=Tamsk.O=O", name), kSuccess);
  EXPECT_EQ(FormatName(name), "CN=Tamsk.O=O");
}

TEST(ObjectNameTest, EscapesKeepDotsInValues) {
  ObjectName name;
  ASSERT_EQ(ResolveObjectName("CN=Dot\\.Name.O=Eq\\=\\\\", "", name), kSuccess);
  ASSERT_EQ(name.components.size(), 2u);
  EXPECT_EQ(name.components[0].value, "Dot.Name");
  EXPECT_EQ(name.components[1].value, "Eq=\\");
  EXPECT_EQ(FormatName(name), "CN=Dot\\.Name.O=Eq\\=\\\\");

  // One component holding a dot and two components must not share a key.
  ObjectName split;
  ASSERT_EQ(ResolveObjectName("Dot.Name.O", "", split), kSuccess);
  ObjectName joined;
  ASSERT_EQ(ResolveObjectName("Dot\\.Name.O", "", joined), kSuccess);
  EXPECT_NE(ValueKey(split), ValueKey(joined));
  EXPECT_EQ(ValueKey(joined), "dot\\.name.o");
}

struct SelectCase {
  const char* text;
  directory::ResultCode code;
  std::size_t index;
};

class SelectObjectTest : public testing::TestWithParam<SelectCase> {};

TEST_P(SelectObjectTest, PicksTheOneMatch) {
  const std::vector<std::string> candidates = {"CN=Tamsk.OU=OU.O=O", "not a typed name",
                                               "OU=Tamsk.OU=OU.O=O", "CN=Velder.OU=OU.O=O"};
  const SelectCase& c = GetParam();
  ObjectName name;
  ASSERT_EQ(ResolveObjectName(c.text, "", name), kSuccess);
  std::size_t index = 99;
  EXPECT_EQ(SelectObject(name, candidates, index), c.code);
  if (c.code == kSuccess) {
    EXPECT_EQ(index, c.index);
  }
}

INSTANTIATE_TEST_SUITE_P(Names, SelectObjectTest,
                         testing::Values(SelectCase{"Tamsk.OU.O", kAmbiguousName, 0},
                                         SelectCase{"cn=tamsk.OU.O", kSuccess, 0},
                                         SelectCase{"OU=Tamsk.OU.O", kSuccess, 2},
                                         SelectCase{"Velder.OU.O", kSuccess, 3},
                                         SelectCase{"Nobody.OU.O", kNoSuchObject, 0}));

}  // namespace
}  // namespace dsvalcpy::client
