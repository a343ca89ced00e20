// The growing change list is cheap because two layers remember what they did last: the
// buffer keeps what it decoded and hands out a view of it, the store keeps the length of its
// last modify's adds. Neither memory may ever change a result: damaged bytes are still seen,
// another connection's commit is still seen, another object is still written. The work per
// modify is counted, never timed: it stays one change however long the list has grown.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/directory_buffer.h"
#include "client/syntax_ids.h"
#include "client/tree_client_library.h"
#include "store/store.h"
#include "tests/support/e2e_support.h"
#include "tests/support/memory_tree.h"

namespace dsvalcpy::testing_fault {
namespace {

using client::Change;
using client::DirectoryBuffer;
using directory::BufferHandle;
using directory::ContextHandle;
using directory::kBufferOperationModifyEntry;
using directory::kChangeAddValue;
using directory::kChangeRemoveAttribute;
using directory::kIterationStart;
using directory::ResultCode;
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

TEST(ChangeListCache, TheBufferHandsOutItsOwnListAndCountsWhatRepeatsIt) {
  DirectoryBuffer buffer;
  ASSERT_EQ(buffer.Init(kBufferOperationModifyEntry), 0);
  const std::vector<Change>* first = nullptr;
  std::size_t repeated = 99;
  ASSERT_EQ(buffer.PutChange(kChangeRemoveAttribute, "Title"), 0);
  ASSERT_EQ(buffer.ChangeList(first, repeated), 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(repeated, 0u);
  for (std::size_t k = 1; k <= 50; ++k) {
    PutAdd(buffer, std::to_string(k));
    const std::vector<Change>* list = nullptr;
    ASSERT_EQ(buffer.ChangeList(list, repeated), 0);
    EXPECT_EQ(list, first);  // no copy: the same list, grown
    EXPECT_EQ(repeated, k);
    ASSERT_EQ(list->size(), k + 1);
    EXPECT_EQ(list->back().value, std::to_string(k));
  }
  // Asked again with nothing put, the whole list repeats.
  ASSERT_EQ(buffer.ChangeList(first, repeated), 0);
  EXPECT_EQ(repeated, 51u);

  // The bytes looked at or damaged from outside, or the buffer initialised: nothing repeats.
  buffer.bytes()[DirectoryBuffer::kHeaderBytes + 8] = 'T';
  ASSERT_EQ(buffer.ChangeList(first, repeated), 0);
  EXPECT_EQ(repeated, 0u);
  EXPECT_EQ(first->front().attributeName, "Title");
  ASSERT_EQ(buffer.Init(kBufferOperationModifyEntry), 0);
  PutAdd(buffer, "1");
  ASSERT_EQ(buffer.ChangeList(first, repeated), 0);
  EXPECT_EQ(repeated, 0u);
  ASSERT_EQ(first->size(), 1u);
  EXPECT_EQ(first->front().kind, kChangeAddValue);

  // A change that does not decode leaves the list handed out before as it was.
  PutAdd(buffer, "2");
  const std::uint32_t used = 32 + 2 * (4 + 4 + 5 + 4 + 2);
  buffer.bytes()[used - 2 - 4] = 0xee;  // the second add's syntax
  EXPECT_EQ(buffer.ChangeList(first, repeated), client::kBufferCorrupt);
  EXPECT_EQ(first, nullptr);
}

// A tree that counts, per modify, the changes it is told are new, and keeps every list it
// is given as the changes it must end up equal to.
class CountingTree final : public client::Tree {
 public:
  struct Call {
    const std::vector<Change>* list = nullptr;
    std::size_t size = 0;
    std::size_t repeated = 0;
  };

  ResultCode ReadObjectInfo(std::string_view name, client::ObjectSummary& summary) override {
    return inner_.ReadObjectInfo(name, summary);
  }
  ResultCode Read(std::string_view name, const std::vector<std::string>& attributeNames,
                  std::vector<client::AttributeValues>& attributes) override {
    return inner_.Read(name, attributeNames, attributes);
  }
  ResultCode Modify(std::string_view name, const std::vector<Change>& changes) override {
    return ModifyRepeating(name, changes, 0);
  }
  ResultCode ModifyRepeating(std::string_view name, const std::vector<Change>& changes,
                             std::size_t repeated) override {
    calls.push_back({&changes, changes.size(), repeated});
    return inner_.Modify(name, changes);
  }
  ResultCode OpenStream(std::string_view name, std::string_view attributeName, std::uint32_t mode,
                        directory::StreamHandle& handle) override {
    return inner_.OpenStream(name, attributeName, mode, handle);
  }
  platform::FileDescriptors& Descriptors() override { return inner_.Descriptors(); }

  client::MemoryTree& inner() { return inner_; }
  std::vector<Call> calls;

 private:
  client::MemoryTree inner_;
};

// The client library over a tree, started, with one context, as the command uses it.
class LibraryChangeList : public ::testing::Test {
 protected:
  void Start(std::unique_ptr<client::Tree> tree) {
    library_ =
        std::make_unique<client::TreeClientLibrary>([&tree](std::unique_ptr<client::Tree>& opened) {
          opened = std::move(tree);
          return 0;
        });
    ASSERT_EQ(library_->NWCallsInit(nullptr, nullptr), 0);
    ASSERT_EQ(library_->NWInitUnicodeTables(1, 65001), 0);
    ASSERT_EQ(library_->NWDSCreateContextHandle(context_), 0);
  }
  BufferHandle ModifyBuffer() {
    BufferHandle buffer = 0;
    EXPECT_EQ(library_->NWDSAllocBuf(directory::kBufferSize, buffer), 0);
    EXPECT_EQ(library_->NWDSInitBuf(context_, kBufferOperationModifyEntry, buffer), 0);
    return buffer;
  }
  void Put(BufferHandle buffer, const Change& change) {
    ASSERT_EQ(library_->NWDSPutChange(context_, buffer, change.kind, change.attributeName.c_str()),
              0);
    if (change.kind == kChangeAddValue) {
      ASSERT_EQ(library_->NWDSPutAttrVal(context_, buffer, kText, change.value.c_str()), 0);
    }
  }
  ResultCode Modify(const char* object, BufferHandle buffer) {
    std::int32_t iteration = kIterationStart;
    return library_->NWDSModifyObject(context_, object, iteration, 0, buffer);
  }

  std::unique_ptr<client::TreeClientLibrary> library_;
  ContextHandle context_ = 0;
};

TEST_F(LibraryChangeList, EachModifyHandsTheTreeOneNewChangeOfTheBuffersOwnList) {
  auto owned = std::make_unique<CountingTree>();
  CountingTree& tree = *owned;
  ASSERT_EQ(tree.inner().AddObject("CN=A.O=O", "User"), 0);
  ASSERT_EQ(tree.inner().AddObject("CN=B.O=O", "User"), 0);
  Start(std::move(owned));

  const BufferHandle buffer = ModifyBuffer();
  Put(buffer, {kChangeRemoveAttribute, "Title", 0, {}});
  ASSERT_EQ(Modify(".A.O", buffer), 0);
  constexpr std::size_t kValues = 200;
  for (std::size_t k = 1; k <= kValues; ++k) {
    Put(buffer, {kChangeAddValue, "Title", kText, std::to_string(k)});
    ASSERT_EQ(Modify(".A.O", buffer), 0);
  }
  ASSERT_EQ(tree.calls.size(), kValues + 1);
  for (std::size_t i = 0; i < tree.calls.size(); ++i) {
    const CountingTree::Call& call = tree.calls[i];
    EXPECT_EQ(call.list, tree.calls[0].list) << "call " << i;
    EXPECT_EQ(call.size, i + 1) << "call " << i;
    EXPECT_EQ(call.size - call.repeated, 1u) << "call " << i;  // new: one change each time
  }
  std::vector<client::AttributeValues> read;
  ASSERT_EQ(tree.inner().Read(".A.O", {"Title"}, read), 0);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].values.size(), kValues);

  // A modify from another buffer in between: the next list from the first buffer is not
  // what the tree saw last, so nothing of it is said to repeat.
  const BufferHandle other = ModifyBuffer();
  Put(other, {kChangeAddValue, "Title", kText, "b"});
  ASSERT_EQ(Modify(".B.O", other), 0);
  EXPECT_EQ(tree.calls.back().repeated, 0u);
  Put(buffer, {kChangeAddValue, "Title", kText, "last"});
  ASSERT_EQ(Modify(".A.O", buffer), 0);
  EXPECT_EQ(tree.calls.back().repeated, 0u);
  EXPECT_EQ(tree.calls.back().size, kValues + 2);
  // A modify refused before it reaches the tree: the tree saw nothing new, the next one
  // repeats nothing either.
  ASSERT_EQ(library_->NWDSPutChange(context_, buffer, kChangeAddValue, "Title"), 0);
  EXPECT_EQ(Modify(".A.O", buffer), client::kChangeWithoutValue);
  ASSERT_EQ(library_->NWDSPutAttrVal(context_, buffer, kText, "after"), 0);
  ASSERT_EQ(Modify(".A.O", buffer), 0);
  EXPECT_EQ(tree.calls.back().repeated, 0u);
  ASSERT_EQ(Modify(".A.O", buffer), 0);
  EXPECT_EQ(tree.calls.back().repeated, kValues + 3);
}

class StoreChangeList : public ::testing::Test {
 protected:
  void SetUp() override {
    store_.Make({R"({"objects": [{"name": "O=O", "class": "Organization"},
                                 {"name": "CN=A.O=O", "class": "User"},
                                 {"name": "CN=B.O=O", "class": "User"}]})"});
    ASSERT_EQ(store::Store::Open(files, store_.path(), one_), 0);
    ASSERT_EQ(store::Store::Open(files, store_.path(), other_), 0);
  }

  static Change Add(const std::string& value) { return {kChangeAddValue, "Title", kText, value}; }
  static Change Clear() { return {kChangeRemoveAttribute, "Title", 0, {}}; }

  static std::vector<client::Value> Titles(store::Store& store, const std::string& object) {
    std::vector<client::AttributeValues> read;
    if (store.Read(object, {"Title"}, read) != 0 || read.empty()) return {};
    return read[0].values;
  }

  platform::posix::PosixFileSystem files;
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

// The command's own stack: library, buffer and store. The store applies one change per
// modify however long the list, and still applies the whole list when another connection
// committed in between.
TEST_F(StoreChangeList, OverTheLibraryEachModifyAppliesOnlyTheNewChange) {
  std::unique_ptr<store::Store> owned;
  ASSERT_EQ(store::Store::Open(files, store_.path(), owned), 0);
  store::Store& tree = *owned;
  client::TreeClientLibrary library([&owned](std::unique_ptr<client::Tree>& opened) {
    opened = std::move(owned);
    return 0;
  });
  ContextHandle context = 0;
  BufferHandle buffer = 0;
  ASSERT_EQ(library.NWCallsInit(nullptr, nullptr), 0);
  ASSERT_EQ(library.NWInitUnicodeTables(1, 65001), 0);
  ASSERT_EQ(library.NWDSCreateContextHandle(context), 0);
  ASSERT_EQ(library.NWDSAllocBuf(directory::kBufferSize, buffer), 0);
  ASSERT_EQ(library.NWDSInitBuf(context, kBufferOperationModifyEntry, buffer), 0);
  auto modify = [&] {
    std::int32_t iteration = kIterationStart;
    return library.NWDSModifyObject(context, ".A.O", iteration, 0, buffer);
  };
  auto add = [&](const std::string& value) {
    ASSERT_EQ(library.NWDSPutChange(context, buffer, kChangeAddValue, "Title"), 0);
    ASSERT_EQ(library.NWDSPutAttrVal(context, buffer, kText, value.c_str()), 0);
  };

  std::vector<client::Value> expected;
  std::vector<std::uint64_t> applied;  // per modify
  for (int k = 1; k <= 300; ++k) {
    expected.push_back(std::to_string(k));
    add(expected.back());
    const std::uint64_t before = tree.changesApplied();
    ASSERT_EQ(modify(), 0);
    applied.push_back(tree.changesApplied() - before);
  }
  EXPECT_EQ(applied, std::vector<std::uint64_t>(300, 1));
  EXPECT_EQ(Titles(*other_, ".A.O"), expected);

  // Another connection clears the attribute: the next modify must put every value back.
  // That connection read Title last, so its clear waits for adds of its own; none follow,
  // and its end (the sync of a run's release) applies it.
  ASSERT_EQ(other_->Modify(".A.O", {Clear()}), 0);
  ASSERT_EQ(other_->Sync(), 0);
  expected.push_back("301");
  add(expected.back());
  std::uint64_t before = tree.changesApplied();
  ASSERT_EQ(modify(), 0);
  EXPECT_EQ(tree.changesApplied() - before, 301u);
  EXPECT_EQ(Titles(*other_, ".A.O"), expected);
  // And from there on one change a modify again.
  expected.push_back("302");
  add(expected.back());
  before = tree.changesApplied();
  ASSERT_EQ(modify(), 0);
  EXPECT_EQ(tree.changesApplied() - before, 1u);
  EXPECT_EQ(Titles(*other_, ".A.O"), expected);
}

TEST_F(StoreChangeList, ARepeatedPrefixIsSkippedOnlyWhenItIsAllOfTheLastCommittedAdds) {
  struct Case {
    const char* what;
    std::vector<std::vector<Change>> before;  // through one_, plain modifies
    bool otherCommits;                        // other_ clears Title on A before the last
    const char* lastObject;
    std::vector<Change> last;
    std::size_t repeated;
    std::uint64_t applied;  // by the last modify
    std::vector<client::Value> titles;
  };
  const std::vector<Case> cases = {
      {"repeats the last adds",
       {{Add("1")}, {Add("1"), Add("2")}},
       false,
       ".A.O",
       {Add("1"), Add("2"), Add("3")},
       2,
       1,
       {"1", "2", "3"}},
      {"repeats fewer than the last adds",
       {{Add("1"), Add("2")}},
       false,
       ".A.O",
       {Add("1"), Add("2"), Add("3")},
       1,
       3,
       {"1", "2", "3"}},
      {"another connection committed",
       {{Add("1"), Add("2")}},
       true,
       ".A.O",
       {Add("1"), Add("2"), Add("3")},
       2,
       3,
       {"1", "2", "3"}},
      {"another object",
       {{Add("1"), Add("2")}},
       false,
       ".B.O",
       {Add("1"), Add("2"), Add("3")},
       2,
       3,
       {"1", "2", "3"}},
      {"the last modify removed",
       {{Clear(), Add("1")}},
       false,
       ".A.O",
       {Clear(), Add("1"), Add("2")},
       2,
       3,
       {"1", "2"}},
      {"the last modify failed",
       {{Add("1")}, {Add("1"), {kChangeAddValue, "Nonesuch", kText, "x"}}},
       false,
       ".A.O",
       {Add("1"), Add("2")},
       1,
       2,
       {"1", "2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_e2e::TestStore fresh;
    fresh.Make({R"({"objects": [{"name": "O=O", "class": "Organization"},
                                {"name": "CN=A.O=O", "class": "User"},
                                {"name": "CN=B.O=O", "class": "User"}]})"});
    std::unique_ptr<store::Store> one;
    std::unique_ptr<store::Store> other;
    ASSERT_EQ(store::Store::Open(files, fresh.path(), one), 0);
    ASSERT_EQ(store::Store::Open(files, fresh.path(), other), 0);
    // What came before, as it went: "the last modify failed" fails one of them on purpose.
    for (const std::vector<Change>& changes : c.before) (void)one->Modify(".A.O", changes);
    if (c.otherCommits) {
      ASSERT_EQ(other->Modify(".A.O", {Clear()}), 0);
    }
    const std::uint64_t before = one->changesApplied();
    ASSERT_EQ(one->ModifyRepeating(c.lastObject, c.last, c.repeated), 0);
    EXPECT_EQ(one->changesApplied() - before, c.applied);
    EXPECT_EQ(Titles(*other, c.lastObject), c.titles);
  }
}

}  // namespace
}  // namespace dsvalcpy::testing_fault
