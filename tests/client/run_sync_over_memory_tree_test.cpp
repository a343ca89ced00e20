// The real command's run through this client library, over a tree in memory: what a user
// sees on standard output and what the tree holds afterwards.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "client/syntax_ids.h"
#include "client/tree_client_library.h"
#include "directory/run_platform.h"
#include "platform/posix/posix_memory_pages.h"
#include "sync/run_sync.h"
#include "tests/fakes/captured_output.h"
#include "tests/fakes/fake_clock.h"
#include "tests/support/memory_tree.h"

namespace dsvalcpy::client {
namespace {

using directory::kChangeAddValue;
using directory::kStreamModeRead;
using directory::kStreamModeWrite;
using directory::kSuccess;

constexpr const char* kTamsk = "CN=Tamsk.OU=OU.O=O";
constexpr const char* kVelder = "CN=Velder.OU=OU.O=O";
// The length is given by hand because the text holds a zero byte, at which a plain C string would
// end. The 30 bytes are the 29 written characters and the literal's own closing zero. The carriage
// return, 0x1a and zero bytes are ones that a copy in text mode could change or stop at.
const std::string kSourceScript("first line:\r\nSaid: \"hi\"\n\x1a\0end", 30);
const std::string kOldScript(200, 'o');  // longer than the source's: no tail may survive

// Adds the values in a single Modify, straight on the tree and past the client library. It returns
// void because ASSERT_EQ needs that; a failed assertion leaves this helper but not the test that
// called it.
void Put(MemoryTree& tree, const char* object, const char* attribute, std::uint32_t syntaxId,
         const std::vector<Value>& values) {
  std::vector<Change> changes;
  for (const Value& value : values)
    changes.push_back({kChangeAddValue, attribute, syntaxId, value});
  ASSERT_EQ(tree.Modify(object, changes), kSuccess);
}

// Writes the bytes through the tree's own descriptors, where the stream handle serves directly as
// the descriptor. The test puts a stream value on the object before it calls this.
void WriteScript(MemoryTree& tree, const char* object, const std::string& bytes) {
  directory::StreamHandle handle = -1;
  ASSERT_EQ(tree.OpenStream(object, "Login Script", kStreamModeWrite, handle), kSuccess);
  platform::FileDescriptors& fds = tree.Descriptors();
  ASSERT_EQ(fds.Write(handle, bytes.data(), bytes.size()), static_cast<std::int32_t>(bytes.size()));
  EXPECT_EQ(fds.Close(handle), 0);
}

// Reads as many bytes as FileLength reports, so a tail left by a longer old script shows in the
// comparison: 30 bytes written over 200 without truncation would come back as 200. A stream that
// does not open gives a marker text, since ASSERT_EQ cannot stand in a function that returns a
// value.
std::string ReadScript(MemoryTree& tree, const char* object) {
  directory::StreamHandle handle = -1;
  if (tree.OpenStream(object, "Login Script", kStreamModeRead, handle) != kSuccess) {
    return "<no stream>";
  }
  platform::FileDescriptors& fds = tree.Descriptors();
  std::string bytes(fds.FileLength(handle), '\0');
  EXPECT_EQ(fds.Read(handle, bytes.data(), bytes.size()), static_cast<std::int32_t>(bytes.size()));
  EXPECT_EQ(fds.Close(handle), 0);
  return bytes;
}

// A failed read gives an empty list, so a comparison with an empty list cannot tell it from an
// attribute without values.
std::vector<Value> Titles(MemoryTree& tree, const char* object) {
  std::vector<AttributeValues> attributes;
  if (tree.Read(object, {"Title"}, attributes) != kSuccess) return {};
  return attributes.at(0).values;
}

// Both the titles and the script of the destination are stated for each case, because a run must
// change the attribute it names and leave the other alone: the Stream case expects the old title,
// the ValueAttribute case the old script.
struct RunCase {
  const char* what;
  const char* source;
  const char* destination;
  const char* attribute;
  std::string output;
  int status;
  std::vector<Value> destinationTitles;
  std::string destinationScript;
};

class RunSyncOverMemoryTreeTest : public testing::TestWithParam<RunCase> {};

TEST_P(RunSyncOverMemoryTreeTest, SynchronizesTheDestination) {
  const RunCase& c = GetParam();
  auto owned = std::make_unique<MemoryTree>();
  // Taken before the pointer is moved into the library. The tree keeps its address when its owner
  // changes, so the checks after the run can use this reference as long as the library holds the
  // tree.
  MemoryTree& tree = *owned;
  ASSERT_EQ(tree.AddObject(kTamsk, "User"), kSuccess);
  ASSERT_EQ(tree.AddObject(kVelder, "User"), kSuccess);
  ASSERT_EQ(tree.AddObject("CN=Printer.OU=OU.O=O", "Printer"), kSuccess);
  Put(tree, kTamsk, "Title", kSyntaxCaseIgnoreString, {"Engineer", "Lead"});
  Put(tree, kVelder, "Title", kSyntaxCaseIgnoreString, {"Old Title"});
  // The empty value makes the attribute present on the object; the script's bytes then go in
  // through the stream.
  Put(tree, kTamsk, "Login Script", kSyntaxStream, {""});
  Put(tree, kVelder, "Login Script", kSyntaxStream, {""});
  WriteScript(tree, kTamsk, kSourceScript);
  WriteScript(tree, kVelder, kOldScript);

  // This opener can hand the tree over once, because the move leaves owned null.
  TreeClientLibrary library([&owned](std::unique_ptr<Tree>& opened) {
    opened = std::move(owned);
    return kSuccess;
  });
  fakes::FakeClock clock;
  fakes::CapturedOutput output;
  platform::posix::PosixMemoryPages pages;
  // Descriptors() is called before RunSync has started the client, so what it returns must also
  // serve once the tree is open.
  const directory::RunPlatform platform{{library.Descriptors(), clock, output, pages}, library};
  sync::SyncRequest request;
  std::strcpy(request.sourceName, c.source);
  std::strcpy(request.destinationName, c.destination);
  std::strcpy(request.attributeName, c.attribute);

  EXPECT_EQ(sync::RunSync(platform, request), c.status);
  EXPECT_EQ(output.Text(), c.output);
  EXPECT_EQ(Titles(tree, kVelder), c.destinationTitles);
  EXPECT_EQ(ReadScript(tree, kVelder), c.destinationScript);
  EXPECT_TRUE(clock.Sleeps().empty());  // every object was there: nothing waited
  // The source is never changed.
  EXPECT_EQ(Titles(tree, kTamsk), (std::vector<Value>{"Engineer", "Lead"}));
  EXPECT_EQ(ReadScript(tree, kTamsk), kSourceScript);
}

// The success line spells the attribute as the tree does when the source has it ("tITLE" is
// printed as "Title") and as typed when the source lacks it ("surname"). An absent source
// attribute still counts as success and leaves the destination as it was. The labels become test
// names, so they must differ and hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    Runs, RunSyncOverMemoryTreeTest,
    testing::Values(RunCase{"ValueAttribute",
                            ".Tamsk.OU.O",
                            "Velder.OU.O",
                            "Title",
                            "Success! Synchronized: .Tamsk.OU.O \"Title\" -> Velder.OU.O\n",
                            0,
                            {"Engineer", "Lead"},
                            kOldScript},
                    RunCase{"AttributeTypedInAnotherCase",
                            "Tamsk.OU.O",
                            "CN=Velder.OU=OU.O=O",
                            "tITLE",
                            "Success! Synchronized: Tamsk.OU.O \"Title\" -> CN=Velder.OU=OU.O=O\n",
                            0,
                            {"Engineer", "Lead"},
                            kOldScript},
                    RunCase{"Stream",
                            "Tamsk.OU.O",
                            "Velder.OU.O",
                            "Login Script",
                            "Success! Synchronized: Tamsk.OU.O \"Login Script\" -> Velder.OU.O\n",
                            0,
                            {"Old Title"},
                            kSourceScript},
                    RunCase{"AttributeAbsentOnTheSource",
                            "Tamsk.OU.O",
                            "Velder.OU.O",
                            "surname",
                            "Success! Synchronized: Tamsk.OU.O \"surname\" -> Velder.OU.O\n",
                            0,
                            {"Old Title"},
                            kOldScript},
                    RunCase{"MissingSource",
                            "Nobody.OU.O",
                            "Velder.OU.O",
                            "Title",
                            "Error! Nobody.OU.O -NWDSReadObjectInfo returned -601.\n",
                            1,
                            {"Old Title"},
                            kOldScript}),
    [](const testing::TestParamInfo<RunCase>& info) { return std::string(info.param.what); });

// A tree that counts its syncs and notes how often the output had been flushed by then.
class SyncCountingTree final : public MemoryTree {
 public:
  explicit SyncCountingTree(const fakes::CapturedOutput& output) : output_(output) {}
  ResultCode Sync() override {
    // Each sync appends one entry, so the length of the list counts the syncs and the entries
    // place them among the flushes.
    flushesAtSync_.push_back(output_.Flushes());
    return result_;
  }
  std::vector<int> flushesAtSync_;
  ResultCode result_ = kSuccess;

 private:
  // The output must outlive the tree, so the test declares it before the tree and the library.
  const fakes::CapturedOutput& output_;
};

// What a run committed is made durable once, when its context is released, before its
// result line leaves the process: a power cut after the line loses nothing.
TEST(RunSyncDurabilityTest, TheTreeIsSyncedOnceBeforeTheResultLineIsFlushed) {
  fakes::FakeClock clock;
  fakes::CapturedOutput output;
  auto owned = std::make_unique<SyncCountingTree>(output);
  SyncCountingTree& tree = *owned;
  ASSERT_EQ(tree.AddObject(kTamsk, "User"), kSuccess);
  ASSERT_EQ(tree.AddObject(kVelder, "User"), kSuccess);
  Put(tree, kTamsk, "Title", kSyntaxCaseIgnoreString, {"Engineer", "Lead"});
  TreeClientLibrary library([&owned](std::unique_ptr<Tree>& opened) {
    opened = std::move(owned);
    return kSuccess;
  });
  platform::posix::PosixMemoryPages pages;
  const directory::RunPlatform platform{{library.Descriptors(), clock, output, pages}, library};
  sync::SyncRequest request;
  std::strcpy(request.sourceName, ".Tamsk.OU.O");
  std::strcpy(request.destinationName, ".Velder.OU.O");
  std::strcpy(request.attributeName, "Title");

  EXPECT_EQ(sync::RunSync(platform, request), 0);
  EXPECT_EQ(output.Text(), "Success! Synchronized: .Tamsk.OU.O \"Title\" -> .Velder.OU.O\n");
  // This is a list of one element with the value 0: exactly one sync, and no flush before it.
  EXPECT_EQ(tree.flushesAtSync_, std::vector<int>{0});
  EXPECT_EQ(output.Flushes(), 1);
  // Together with the single flush above, this shows that the whole line left after the sync.
  EXPECT_FALSE(output.WrittenAfterLastFlush());
}

}  // namespace
}  // namespace dsvalcpy::client
