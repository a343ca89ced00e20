// A store on a read-only mount: dstree's commands that only read work on it, with the
// commits its write-ahead log holds, and everything that writes is refused naming the
// folder. Each run is made in a private mount namespace of its own, in which the store's
// folder is bound read-only onto itself; the machine's mounts never see it.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/e2e_support.h"
#include "tests/support/process.h"
#include "tests/support/store_test_support.h"
#include "tests/support/temp_folder.h"

namespace dsvalcpy::testing_e2e {
namespace {

using testing_store::Exists;
using testing_store::Snapshot;

constexpr const char* kTree = R"({"objects": [
  {"name": "O=O", "class": "Organization"},
  {"name": "OU=OU.O=O", "class": "Organizational Unit"},
  {"name": "CN=Tamsk.OU=OU.O=O", "class": "User",
   "attributes": {"Title": ["Engineer", "Team Lead"],
                  "Login Script": [{"stream": {"base64": "T25lDQoAVHdv"}}]}},
  {"name": "CN=Velder.OU=OU.O=O", "class": "User", "attributes": {"Title": ["Trainee"]}}]})";

// Binds the folder $1 read-only onto itself, then runs the rest of the arguments.
constexpr const char* kReadOnlyScript =
    "set -e; mount --bind \"$1\" \"$1\"; mount -o remount,ro,bind \"$1\" \"$1\"; shift; "
    "exec \"$@\"";

ProcessResult OnReadOnlyMount(const std::string& folder, const std::vector<std::string>& command,
                              const std::map<std::string, std::string>& environment = {}) {
  std::vector<std::string> arguments{"-m", "--propagation", "private", "sh",
                                     "-c", kReadOnlyScript, "sh",      folder};
  arguments.insert(arguments.end(), command.begin(), command.end());
  return RunProgram("unshare", arguments, environment);
}

class ReadOnlyStoreTest : public testing::Test {
 protected:
  void SetUp() override {
    const ProcessResult probe = OnReadOnlyMount(store_.folder(), {"true"});
    if (probe.status != 0) {
      GTEST_SKIP() << "cannot bind a folder read-only in a mount namespace of its own here "
                      "(needs root or CAP_SYS_ADMIN, and unshare of util-linux): "
                   << probe.err;
    }
    store_.Make({kTree});
  }

  ProcessResult DstreeOnReadOnlyMount(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{DSTREE_BINARY, "--tree", store_.path()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return OnReadOnlyMount(store_.folder(), command);
  }

  TestStore store_;
};

TEST_F(ReadOnlyStoreTest, DumpSchemaAndStreamGetReadItAndWhatWritesIsRefused) {
  const ProcessResult dumped = store_.Dstree({"dump"});
  ASSERT_EQ(dumped.status, 0) << dumped.err;
  const ProcessResult listed = store_.Dstree({"schema"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  ASSERT_FALSE(Exists(store_.path() + "-wal"));
  const auto before = Snapshot(store_.folder());

  ProcessResult result = DstreeOnReadOnlyMount({"dump"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, dumped.out);
  EXPECT_EQ(result.err, "");
  result = DstreeOnReadOnlyMount({"dump", "Velder.OU.O"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, store_.Dstree({"dump", "Velder.OU.O"}).out);
  result = DstreeOnReadOnlyMount({"schema"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, listed.out);
  result = DstreeOnReadOnlyMount({"stream", "get", "Tamsk.OU.O", "Login Script", "-"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, std::string("One\r\n\0Two", 9));
  EXPECT_EQ(result.err, "");

  // A backup of it, written outside the mount, is the same store.
  testing_store::TempFolder elsewhere;
  result = DstreeOnReadOnlyMount({"backup", elsewhere / "copy.db"});
  EXPECT_EQ(result.status, 0) << result.err;
  result = RunProgram(DSTREE_BINARY, {"--tree", elsewhere / "copy.db", "dump"}, {});
  EXPECT_EQ(result.out, dumped.out);

  const std::string refused = "dstree: " + store_.path() +
                              ": the store cannot be written: you may not write " + store_.path() +
                              " (Read-only file system) (-807)\n";
  result = DstreeOnReadOnlyMount({"stream", "put", "Tamsk.OU.O", "Login Script", "/dev/null"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, refused);
  result = DstreeOnReadOnlyMount({"load", "/dev/null"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, refused);
  // A run writes: it is refused at its start, as before.
  result = OnReadOnlyMount(store_.folder(), {DSVALCPY_BINARY, "Tamsk.OU.O", "Velder.OU.O", "Title"},
                           {{"DSVALCPY_TREE", store_.path()}});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "\nNWCallsInit returned FFFFFCD9");
  EXPECT_EQ(Snapshot(store_.folder()), before);
}

// A run's commits stay in the log it keeps at close; a reader on the read-only mount reads
// them through the log and its -shm file, and one that finds the -shm file gone says so
// rather than show the store without them.
TEST_F(ReadOnlyStoreTest, TheCommitsInTheWriteAheadLogAreRead) {
  const ProcessResult run = store_.Dsvalcpy({".Tamsk.OU.O", ".Velder.OU.O", "Title"});
  ASSERT_EQ(run.status, 0) << run.out;
  struct stat log {};
  ASSERT_EQ(::lstat((store_.path() + "-wal").c_str(), &log), 0);
  ASSERT_GT(log.st_size, 0);
  ASSERT_TRUE(Exists(store_.path() + "-shm"));

  const std::string velder = R"({
  "objects": [
    {
      "name": "CN=Velder.OU=OU.O=O",
      "class": "User",
      "attributes": {
        "Title": [
          "Engineer",
          "Team Lead"
        ]
      }
    }
  ]
}
)";
  ProcessResult result = DstreeOnReadOnlyMount({"dump", "Velder.OU.O"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, velder);

  // A backup of it, written outside the mount, holds them too.
  testing_store::TempFolder elsewhere;
  result = DstreeOnReadOnlyMount({"backup", elsewhere / "copy.db"});
  EXPECT_EQ(result.status, 0) << result.err;
  result = RunProgram(DSTREE_BINARY, {"--tree", elsewhere / "copy.db", "dump", "Velder.OU.O"}, {});
  EXPECT_EQ(result.out, velder);

  ASSERT_EQ(::unlink((store_.path() + "-shm").c_str()), 0);
  result = DstreeOnReadOnlyMount({"dump", "Velder.OU.O"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "dstree: " + store_.path() +
                            ": the store cannot be read here: its write-ahead log " +
                            store_.path() +
                            "-wal holds commits, and its -shm file is missing and cannot be made "
                            "(-807)\n");
}

}  // namespace
}  // namespace dsvalcpy::testing_e2e
