// dstree and a stream that was added and not yet written (a run is between its add and its
// write, or was stopped there): neither a copy out nor a dump passes its empty file off as
// content, which, loaded back or put elsewhere, would become a written, empty login script.

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "client/syntax_ids.h"
#include "platform/posix/posix_file_system.h"
#include "store/store.h"
#include "tests/support/store_test_support.h"
#include "tests/support/temp_folder.h"

namespace dsvalcpy::dstree {
namespace {

using testing_store::Dstree;
using testing_store::DstreeResult;
using testing_store::TempFolder;
using testing_store::WriteFile;

constexpr const char* kTree = R"({"objects": [
  {"name": "O=O", "class": "Organization"},
  {"name": "CN=Tamsk.O=O", "class": "User",
   "attributes": {"Login Script": [{"stream": {"base64": "T25lDQo="}}]}},
  {"name": "CN=Velder.O=O", "class": "User", "attributes": {"Title": ["Clerk"]}}]})";

// The tree as it is once Velder's stream has been written.
constexpr const char* kWrittenTree = R"({"objects": [
  {"name": "O=O", "class": "Organization"},
  {"name": "CN=Tamsk.O=O", "class": "User",
   "attributes": {"Login Script": [{"stream": {"base64": "T25lDQo="}}]}},
  {"name": "CN=Velder.O=O", "class": "User",
   "attributes": {"Title": ["Clerk"], "Login Script": [{"stream": {"base64": "VHdvDQo="}}]}}]})";

const char kNotWritten[] =
    "the stream is not written yet (a run is writing it, or one was stopped before it wrote it) "
    "(-812)";
const char kNotDumped[] =
    "the stream of \"Login Script\" of \"CN=Velder.O=O\" is not written yet (a run is writing it, "
    "or one was stopped before it wrote it); nothing was dumped";

struct Command {
  const char* label;
  std::vector<std::string> arguments;
  std::string subject;  // what the message is about; "TREE" for the store's path
  std::string what;
};

void PrintTo(const Command& c, std::ostream* out) { *out << c.label; }

class UnwrittenStreamTest : public testing::TestWithParam<Command> {
 protected:
  // Velder gets a login script the way a run adds one: the value, and with it a new stream
  // that nobody has written yet.
  void SetUp() override {
    ASSERT_EQ(Run({"init"}).status, 0);
    WriteFile(folder_ / "tree.json", kTree);
    ASSERT_EQ(Run({"load", folder_ / "tree.json"}).status, 0);
    platform::posix::PosixFileSystem files;
    std::unique_ptr<store::Store> store;
    ASSERT_EQ(store::Store::Open(files, tree_, store), 0);
    ASSERT_EQ(store->Modify(".Velder.O", {{directory::kChangeAddValue, "Login Script",
                                           client::kSyntaxStream, ""}}),
              0);
  }

  DstreeResult Run(std::vector<std::string> arguments, const std::string& input = "") {
    arguments.insert(arguments.begin(), {"--tree", tree_});
    return Dstree(arguments, input);
  }

  TempFolder folder_;
  const std::string tree_ = folder_ / "tree.db";
};

TEST_P(UnwrittenStreamTest, IsRefusedWithAMessageUntilTheStreamIsWritten) {
  const Command& c = GetParam();
  const std::string subject = c.subject == "TREE" ? tree_ : c.subject;

  const DstreeResult refused = Run(c.arguments);
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "dstree: " + subject + ": " + c.what + "\n");

  // Once the stream is given content, the same command gives what a store loaded with that
  // content gives.
  ASSERT_EQ(Run({"stream", "put", ".Velder.O", "Login Script", "-"}, "Two\r\n").status, 0);
  const DstreeResult worked = Run(c.arguments);
  EXPECT_EQ(worked.status, 0) << worked.err;
  EXPECT_EQ(worked.err, "");
  const std::string written = folder_ / "written.db";
  ASSERT_EQ(Dstree({"--tree", written, "init"}).status, 0);
  ASSERT_EQ(Dstree({"--tree", written, "load", "-"}, kWrittenTree).status, 0);
  std::vector<std::string> same = c.arguments;
  same.insert(same.begin(), {"--tree", written});
  EXPECT_EQ(worked.out, Dstree(same).out);
  EXPECT_EQ(c.label[0] == 'g', worked.out == "Two\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Commands, UnwrittenStreamTest,
    testing::Values(Command{"get",
                            {"stream", "get", ".Velder.O", "Login Script", "-"},
                            ".Velder.O \"Login Script\"",
                            kNotWritten},
                    Command{"dump_of_the_store", {"dump"}, "TREE", kNotDumped},
                    Command{"dump_of_the_object", {"dump", "Velder.O"}, "Velder.O", kNotDumped}),
    [](const testing::TestParamInfo<Command>& info) { return std::string(info.param.label); });

// A stream with content is copied out and dumped as always, beside one not yet written that
// is not asked for.
TEST_F(UnwrittenStreamTest, OtherStreamsAreCopiedOutAsAlways) {
  const DstreeResult got = Run({"stream", "get", ".Tamsk.O", "Login Script", "-"});
  EXPECT_EQ(got.status, 0) << got.err;
  EXPECT_EQ(got.out, "One\r\n");
  const DstreeResult dumped = Run({"dump", "Tamsk.O"});
  EXPECT_EQ(dumped.status, 0) << dumped.err;
  EXPECT_EQ(dumped.out, R"({
  "objects": [
    {
      "name": "CN=Tamsk.O=O",
      "class": "User",
      "attributes": {
        "Login Script": [
          {
            "stream": {
              "base64": "T25lDQo="
            }
          }
        ]
      }
    }
  ]
}
)");
}

}  // namespace
}  // namespace dsvalcpy::dstree
