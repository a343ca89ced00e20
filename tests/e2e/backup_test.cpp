// dstree backup: a copy whole at one moment, with the commits the write-ahead log holds and
// the streams byte for byte, that dstree and the command open as a store of its own; and
// the plain copy of the file that misses those commits.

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
using testing_store::ModeOf;
using testing_store::ReadFile;
using testing_store::Snapshot;
using testing_store::TempFolder;

constexpr const char* kTree = R"({"context": "OU=OU.O=O", "objects": [
  {"name": "O=O", "class": "Organization"},
  {"name": "OU=OU.O=O", "class": "Organizational Unit"},
  {"name": "CN=Tamsk.OU=OU.O=O", "class": "User",
   "attributes": {"Title": ["Engineer", "Team Lead"],
                  "Login Script": [{"stream": {"base64": "T25lDQoAVHdv/w=="}}]}},
  {"name": "CN=Velder.OU=OU.O=O", "class": "User", "attributes": {"Title": ["Trainee"]}},
  {"name": "CN=Caddow.OU=OU.O=O", "class": "User",
   "attributes": {"Login Script": [{"stream": {"base64": "Y2FkZG93"}}]}}]})";

constexpr const char* kVelderBefore = R"({
  "objects": [
    {
      "name": "CN=Velder.OU=OU.O=O",
      "class": "User",
      "attributes": {
        "Title": [
          "Trainee"
        ]
      }
    }
  ]
}
)";

class BackupTest : public testing::Test {
 protected:
  void SetUp() override {
    store_.Make({kTree});
    // A run's commits stay in the write-ahead log it keeps at close.
    const ProcessResult run = store_.Dsvalcpy({"Tamsk", "Velder", "Title"});
    ASSERT_EQ(run.status, 0) << run.out;
    const ProcessResult script = store_.Dsvalcpy({"Tamsk", "Caddow", "Login Script"});
    ASSERT_EQ(script.status, 0) << script.out;
    struct stat log {};
    ASSERT_EQ(::lstat((store_.path() + "-wal").c_str(), &log), 0);
    ASSERT_GT(log.st_size, 0);
  }

  ProcessResult DstreeOn(const std::string& path, const std::vector<std::string>& arguments) {
    std::vector<std::string> all{"--tree", path};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return RunProgram(DSTREE_BINARY, all, {});
  }

  TestStore store_;
  TempFolder elsewhere_;
  const std::string copy_ = elsewhere_ / "copy.db";
};

// What a plain copy of the file alone misses: the last commits, still in the log.
TEST_F(BackupTest, APlainCopyOfTheFileMissesTheCommitsInTheLog) {
  const std::string plain = elsewhere_ / "plain.db";
  testing_store::WriteFile(plain, ReadFile(store_.path()));
  ASSERT_EQ(::chmod(plain.c_str(), 0600), 0);
  const ProcessResult dumped = DstreeOn(plain, {"dump", "Velder"});
  EXPECT_EQ(dumped.status, 0) << dumped.err;
  EXPECT_EQ(dumped.out, kVelderBefore);
}

TEST_F(BackupTest, TheCopyHoldsTheLogsCommitsAndTheStreamsByteForByte) {
  const ProcessResult dumped = store_.Dstree({"dump"});
  ASSERT_EQ(dumped.status, 0) << dumped.err;
  const auto streams = Snapshot(store_.path() + ".streams");
  ASSERT_EQ(streams.size(), 2u);

  const ProcessResult backup = store_.Dstree({"backup", copy_});
  EXPECT_EQ(backup.status, 0);
  EXPECT_EQ(backup.out + backup.err, "");
  EXPECT_EQ(ModeOf(copy_), 0600u);
  EXPECT_EQ(ModeOf(copy_ + ".streams"), 0700u);
  EXPECT_FALSE(Exists(copy_ + "-wal"));
  EXPECT_EQ(Snapshot(copy_ + ".streams"), streams);
  for (const auto& [name, bytes] : Snapshot(copy_ + ".streams")) {
    EXPECT_EQ(ModeOf(copy_ + ".streams/" + name), 0600u) << name;
  }

  // The copy is a store: the same dump, commits of the log included, and a run works on it.
  const ProcessResult copied = DstreeOn(copy_, {"dump"});
  EXPECT_EQ(copied.status, 0) << copied.err;
  EXPECT_EQ(copied.out, dumped.out);
  EXPECT_NE(DstreeOn(copy_, {"dump", "Velder"}).out, kVelderBefore);
  const ProcessResult script = DstreeOn(copy_, {"stream", "get", "Caddow", "Login Script", "-"});
  EXPECT_EQ(script.status, 0);
  EXPECT_EQ(script.out, std::string("One\r\n\0Two\xff", 10));
  const ProcessResult run =
      RunProgram(DSVALCPY_BINARY, {"Velder", "Tamsk", "Title"}, {{"DSVALCPY_TREE", copy_}});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "Success! Synchronized: Velder \"Title\" -> Tamsk\n");
  // The store itself is as it was.
  EXPECT_EQ(store_.Dstree({"dump"}).out, dumped.out);
}

// Nothing under the copy's name or its stream folder's is replaced, whatever it is.
TEST_F(BackupTest, NothingThereAlreadyIsReplaced) {
  const std::string streamsTaken = elsewhere_ / "taken.db";
  ASSERT_EQ(::mkdir((streamsTaken + ".streams").c_str(), 0700), 0);
  testing_store::WriteFile(elsewhere_ / "notes.txt", "my notes");
  ASSERT_EQ(::symlink((elsewhere_ / "notes.txt").c_str(), (elsewhere_ / "link.db").c_str()), 0);
  for (const std::string& target :
       {elsewhere_ / "notes.txt", streamsTaken, elsewhere_ / "link.db"}) {
    SCOPED_TRACE(target);
    const auto before = Snapshot(elsewhere_.path());
    const ProcessResult backup = store_.Dstree({"backup", target});
    EXPECT_EQ(backup.status, 1);
    EXPECT_EQ(backup.out, "");
    EXPECT_EQ(backup.err, "dstree: " + target +
                              ": a file, folder or link is there already, under this name or its "
                              "stream folder's (" +
                              target + ".streams); a backup never replaces anything (-810)\n");
    EXPECT_EQ(Snapshot(elsewhere_.path()), before);
  }
  // A second backup to the same name, too.
  ASSERT_EQ(store_.Dstree({"backup", copy_}).status, 0);
  const auto before = Snapshot(elsewhere_.path());
  EXPECT_EQ(store_.Dstree({"backup", copy_}).status, 1);
  EXPECT_EQ(Snapshot(elsewhere_.path()), before);
}

}  // namespace
}  // namespace dsvalcpy::testing_e2e
