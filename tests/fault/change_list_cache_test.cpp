// The growing change list is cheap because two layers remember what they did last: the
// buffer keeps what it decoded (with the bytes it came from), the store keeps the adds of
// its last modify. Neither memory may ever change a result: damaged bytes are still seen,
// another connection's commit is still seen, another object is still written.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/directory_buffer.h"
#include "client/syntax_ids.h"
#include "store/store.h"
#include "tests/e2e/e2e_support.h"

namespace dsvalcpy::testing_fault {
namespace {

using client::Change;
using client::DirectoryBuffer;
using directory::kBufferOperationModifyEntry;
using directory::kChangeAddValue;
using directory::kChangeRemoveAttribute;
constexpr std::uint32_t kText = client::kSyntaxCaseIgnoreString;

void PutAdd(DirectoryBuffer& buffer, const std::string& value) {
  ASSERT_EQ(buffer.PutChange(kChangeAddValue, "Title"), 0);
  ASSERT_EQ(buffer.PutAttrVal(kText, value.c_str()), 0);
}

std::vector<std::string> ValuesIn(const std::vector<Change>& changes) {
  std::vector<std::string> values;
  for (const Change& change : changes) values.push_back(change.value);
  return values;
}

TEST(ChangeListCache, TheBufferDecodesEachGrowthAndStillSeesDamagedOrRewrittenBytes) {
  DirectoryBuffer buffer;
  ASSERT_EQ(buffer.Init(kBufferOperationModifyEntry), 0);
  std::vector<Change> changes;
  PutAdd(buffer, "one");
  ASSERT_EQ(buffer.Changes(changes), 0);
  EXPECT_EQ(ValuesIn(changes), (std::vector<std::string>{"one"}));
  PutAdd(buffer, "two");
  ASSERT_EQ(buffer.Changes(changes), 0);
  EXPECT_EQ(ValuesIn(changes), (std::vector<std::string>{"one", "two"}));

  // A byte of the first value, changed behind the buffer's back, shows in the next decode.
  const std::string text(reinterpret_cast<const char*>(buffer.bytes().data()), 200);
  const std::size_t at = text.find("one");
  ASSERT_NE(at, std::string::npos);
  buffer.bytes()[at] = 'O';
  ASSERT_EQ(buffer.Changes(changes), 0);
  EXPECT_EQ(ValuesIn(changes), (std::vector<std::string>{"One", "two"}));
  // Its terminator gone, the first value runs into the next change: not a valid layout.
  buffer.bytes()[at + 3] = 'x';
  EXPECT_EQ(buffer.Changes(changes), client::kBufferCorrupt);
  EXPECT_TRUE(changes.empty());

  // Initialised afresh and filled with other changes of the same sizes.
  ASSERT_EQ(buffer.Init(kBufferOperationModifyEntry), 0);
  PutAdd(buffer, "six");
  ASSERT_EQ(buffer.PutChange(kChangeRemoveAttribute, "Title"), 0);
  ASSERT_EQ(buffer.Changes(changes), 0);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0].value, "six");
  EXPECT_EQ(changes[1].kind, kChangeRemoveAttribute);
}

class StoreChangeList : public ::testing::Test {
 protected:
  void SetUp() override {
    store_.Make({R"({"objects": [{"name": "O=O", "class": "Organization"},
                                 {"name": "CN=A.O=O", "class": "User"},
                                 {"name": "CN=B.O=O", "class": "User"}]})"});
    ASSERT_EQ(store::Store::Open(store_.path(), one_), 0);
    ASSERT_EQ(store::Store::Open(store_.path(), other_), 0);
  }

  static Change Add(const std::string& value) { return {kChangeAddValue, "Title", kText, value}; }
  static Change Clear() { return {kChangeRemoveAttribute, "Title", 0, {}}; }

  static std::vector<client::Value> Titles(store::Store& store, const std::string& object) {
    std::vector<client::AttributeValues> read;
    if (store.Read(object, {"Title"}, read) != 0 || read.empty()) return {};
    return read[0].values;
  }

  testing_e2e::TestStore store_;
  std::unique_ptr<store::Store> one_;
  std::unique_ptr<store::Store> other_;
};

TEST_F(StoreChangeList, AGrowingListOfAddsEndsWithEveryValue) {
  ASSERT_EQ(one_->Modify(".A.O", {Add("1")}), 0);
  ASSERT_EQ(one_->Modify(".A.O", {Add("1"), Add("2")}), 0);
  ASSERT_EQ(one_->Modify(".A.O", {Add("1"), Add("2"), Add("3")}), 0);
  EXPECT_EQ(Titles(*other_, ".A.O"), (std::vector<client::Value>{"1", "2", "3"}));
}

TEST_F(StoreChangeList, ACommitOfAnotherConnectionInBetweenIsNotHidden) {
  ASSERT_EQ(one_->Modify(".A.O", {Add("1")}), 0);
  ASSERT_EQ(other_->Modify(".A.O", {Clear()}), 0);
  ASSERT_EQ(one_->Modify(".A.O", {Add("1"), Add("2")}), 0);
  EXPECT_EQ(Titles(*other_, ".A.O"), (std::vector<client::Value>{"1", "2"}));
}

TEST_F(StoreChangeList, TheSameListForAnotherObjectIsWrittenInFull) {
  ASSERT_EQ(one_->Modify(".A.O", {Add("1")}), 0);
  ASSERT_EQ(one_->Modify(".B.O", {Add("1"), Add("2")}), 0);
  EXPECT_EQ(Titles(*other_, ".B.O"), (std::vector<client::Value>{"1", "2"}));
}

TEST_F(StoreChangeList, ARemoveOfThisConnectionInBetweenIsNotHidden) {
  ASSERT_EQ(one_->Modify(".A.O", {Add("1")}), 0);
  ASSERT_EQ(one_->Modify(".A.O", {Clear()}), 0);
  ASSERT_EQ(one_->Modify(".A.O", {Add("1"), Add("2")}), 0);
  EXPECT_EQ(Titles(*other_, ".A.O"), (std::vector<client::Value>{"1", "2"}));
}

TEST_F(StoreChangeList, AListThatOnlyBeginsLikeTheLastIsAppliedFromWhereItDiffers) {
  ASSERT_EQ(one_->Modify(".A.O", {Add("1"), Add("2")}), 0);
  ASSERT_EQ(one_->Modify(".A.O", {Add("1"), Clear(), Add("3")}), 0);
  EXPECT_EQ(Titles(*other_, ".A.O"), (std::vector<client::Value>{"3"}));
}

}  // namespace
}  // namespace dsvalcpy::testing_fault
