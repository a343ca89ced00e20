// What dstree says about a store it cannot use: which file or folder is at fault, why, and
// the command that puts it right; and the folders init makes on the way to a new store.

#include "dstree/store_messages.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "client/syntax_ids.h"
#include "platform/posix/posix_file_system.h"
#include "store/store.h"
#include "store/store_location.h"
#include "tests/support/store_test_support.h"
#include "tests/support/temp_folder.h"

namespace dsvalcpy::dstree {
namespace {

using testing_store::Dstree;
using testing_store::DstreeAsTheOtherUser;
using testing_store::DstreeResult;
using testing_store::Exists;
using testing_store::kOtherUser;
using testing_store::ModeOf;
using testing_store::Snapshot;
using testing_store::TempFolder;
using testing_store::WriteFile;

// Every "@" in `text` replaced by `path`.
std::string With(std::string text, const std::string& path) {
  for (std::size_t at = 0; (at = text.find('@', at)) != std::string::npos; at += path.size()) {
    text.replace(at, 1, path);
  }
  return text;
}

void GiveAway(const std::string& path) {
  ASSERT_EQ(::chown(path.c_str(), kOtherUser, kOtherUser), 0) << path;
}

struct UnsafeCase {
  const char* name;
  // Makes the fault, on a new store at `tree`.
  std::function<void(const std::string& tree)> prepare;
  bool asTheOtherUser;
  std::string err;  // "@" stands for the store's path
};

// Names the case in failure messages.
void PrintTo(const UnsafeCase& c, std::ostream* os) { *os << c.name; }

class UnsafeStoreMessageTest : public testing::TestWithParam<UnsafeCase> {};

// The folder's name holds a blank, so that each command shows its path quoted for a shell.
TEST_P(UnsafeStoreMessageTest, SaysWhichFaultAndTheCommandThatPutsItRight) {
  if (GetParam().asTheOtherUser && ::geteuid() != 0) {
    GTEST_SKIP() << "needs the superuser to hand files to another user";
  }
  TempFolder folder;
  const std::string inner = folder / "my trees";
  ASSERT_EQ(::mkdir(inner.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
  const std::string tree = inner + "/tree.db";
  ASSERT_EQ(Dstree({"--tree", tree, "init"}).status, 0);
  GetParam().prepare(tree);
  const auto before = Snapshot(folder.path());

  const std::vector<std::string> arguments{"--tree", tree, "schema"};
  const DstreeResult result =
      GetParam().asTheOtherUser ? DstreeAsTheOtherUser(arguments) : Dstree(arguments);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, With("dstree: @: unsafe store: " + GetParam().err + " (-811)\n", tree));
  EXPECT_EQ(Snapshot(folder.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, UnsafeStoreMessageTest,
    testing::Values(
        UnsafeCase{"StoreFileIsALink",
                   [](const std::string& tree) {
                     ASSERT_EQ(::rename(tree.c_str(), (tree + ".real").c_str()), 0);
                     ASSERT_EQ(::symlink((tree + ".real").c_str(), tree.c_str()), 0);
                   },
                   false,
                   "@ is a symbolic link, which could be made to lead anywhere; name the file it "
                   "leads to instead (readlink -f '@' shows it)"},
        UnsafeCase{"StoreFileIsAnotherUsers", [](const std::string&) {}, true,
                   "@ is another user's; make it yours with: sudo chown $(id -un) '@'"},
        UnsafeCase{"OthersMayWriteTheStoreFile",
                   [](const std::string& tree) { ASSERT_EQ(::chmod(tree.c_str(), 0620), 0); },
                   false,
                   "@ may be written by its group or others; take that away with: chmod go-w "
                   "'@'"},
        UnsafeCase{"StreamFolderIsALink",
                   [](const std::string& tree) {
                     const std::string streams = store::StreamFolderOf(tree);
                     ASSERT_EQ(::rename(streams.c_str(), (tree + ".elsewhere").c_str()), 0);
                     ASSERT_EQ(::symlink((tree + ".elsewhere").c_str(), streams.c_str()), 0);
                   },
                   false,
                   "its stream folder @.streams is a symbolic link, which could be made to lead "
                   "anywhere; put the folder it leads to in its place"},
        UnsafeCase{"StreamFolderIsAnotherUsers", [](const std::string& tree) { GiveAway(tree); },
                   true,
                   "its stream folder @.streams is another user's; make it yours with: sudo "
                   "chown -R $(id -un) '@.streams'"},
        UnsafeCase{"OthersMayWriteTheStreamFolder",
                   [](const std::string& tree) {
                     ASSERT_EQ(::chmod(store::StreamFolderOf(tree).c_str(), 0707), 0);
                   },
                   false,
                   "its stream folder @.streams may be written by its group or others; take "
                   "that away with: chmod go-w '@.streams'"},
        UnsafeCase{"StreamFolderIsAFile",
                   [](const std::string& tree) {
                     ASSERT_EQ(::rmdir(store::StreamFolderOf(tree).c_str()), 0);
                     WriteFile(store::StreamFolderOf(tree), "");
                   },
                   false, "its stream folder @.streams is not a folder; move it away"}),
    [](const testing::TestParamInfo<UnsafeCase>& info) { return info.param.name; });

TEST(ShellWordTest, QuotesOnlyWhatAShellWouldReadSpecially) {
  EXPECT_EQ(ShellWord("/home/ann/trees/main.db"), "/home/ann/trees/main.db");
  EXPECT_EQ(ShellWord("/srv/my trees/a.db"), "'/srv/my trees/a.db'");
  EXPECT_EQ(ShellWord("/srv/ann's/$HOME"), "'/srv/ann'\\''s/$HOME'");
  EXPECT_EQ(ShellWord(""), "''");
}

// A store of the other user's own in a folder of the superuser's, which that user may not
// make files in.
class UnwritableFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs the superuser to hand files to another user";
    ASSERT_EQ(::chmod(folder_.path().c_str(), 0755), 0);
    ASSERT_EQ(Dstree({"--tree", tree_, "init"}).status, 0);
    WriteFile(folder_ / "tree.json", R"({"objects": [{"name": "O=O", "class": "Organization"}]})");
    ASSERT_EQ(::chmod((folder_ / "tree.json").c_str(), 0644), 0);
    ASSERT_EQ(Dstree({"--tree", tree_, "load", folder_ / "tree.json"}).status, 0);
    GiveAway(tree_);
    GiveAway(store::StreamFolderOf(tree_));
  }

  DstreeResult LoadAsTheOtherUser() {
    return DstreeAsTheOtherUser({"--tree", tree_, "load", "-"},
                                R"({"objects": [{"name": "CN=New.O=O", "class": "User"}]})");
  }

  TempFolder folder_;
  const std::string tree_ = folder_ / "tree.db";
};

// Whether or not a run of the superuser's left the -wal and -shm files behind (which that
// user could then write), a writer is refused the same way, naming the folder.
TEST_F(UnwritableFolderTest, AWriterIsRefusedTheSameWayWithOrWithoutTheLogFilesThere) {
  const std::string message =
      "dstree: " + tree_ + ": the store cannot be written: you may not make files in its folder " +
      folder_.path() +
      " (Permission denied), where every writer makes the store's -wal and -shm files; give "
      "yourself that right, or keep the store in a folder of your own (-807)\n";
  ASSERT_FALSE(Exists(tree_ + "-wal"));
  DstreeResult result = LoadAsTheOtherUser();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, message);

  {
    // A run's modify keeps the log at close, as every run does.
    platform::posix::PosixFileSystem files;
    std::unique_ptr<store::Store> store;
    ASSERT_EQ(store::Store::Open(files, tree_, store), 0);
    const client::Change add{directory::kChangeAddValue, "Title", client::kSyntaxCaseIgnoreString,
                             "Kept"};
    ASSERT_EQ(store->Modify(".O=O", {add}), 0);
  }
  ASSERT_TRUE(Exists(tree_ + "-wal"));
  ASSERT_TRUE(Exists(tree_ + "-shm"));
  GiveAway(tree_ + "-wal");
  GiveAway(tree_ + "-shm");
  const auto before = Snapshot(folder_.path());
  result = LoadAsTheOtherUser();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, message);
  EXPECT_EQ(Snapshot(folder_.path()), before);
}

// What only reads opens such a store read-only: the file alone while no log is there, and
// through the log a run left, with its commits; nothing in the folder changes.
TEST_F(UnwritableFolderTest, AReaderReadsItReadOnlyWithTheCommitsOfTheLog) {
  const DstreeResult dumped = Dstree({"--tree", tree_, "dump"});
  ASSERT_EQ(dumped.status, 0) << dumped.err;
  ASSERT_EQ(::chmod(tree_.c_str(), 0400), 0);
  auto before = Snapshot(folder_.path());
  DstreeResult result = DstreeAsTheOtherUser({"--tree", tree_, "dump"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, dumped.out);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(Snapshot(folder_.path()), before);

  ASSERT_EQ(::chmod(tree_.c_str(), 0600), 0);
  {
    platform::posix::PosixFileSystem files;
    std::unique_ptr<store::Store> store;
    ASSERT_EQ(store::Store::Open(files, tree_, store), 0);
    const client::Change add{directory::kChangeAddValue, "Title", client::kSyntaxCaseIgnoreString,
                             "Kept"};
    ASSERT_EQ(store->Modify(".O=O", {add}), 0);
  }
  GiveAway(tree_ + "-wal");
  GiveAway(tree_ + "-shm");
  // The -shm file holds only the readers' marks, which every reader sets.
  const auto unchanged = [this] {
    auto entries = Snapshot(folder_.path());
    entries.erase("tree.db-shm");
    return entries;
  };
  before = unchanged();
  result = DstreeAsTheOtherUser({"--tree", tree_, "dump", "O=O"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, R"({
  "objects": [
    {
      "name": "O=O",
      "class": "Organization",
      "attributes": {
        "Title": [
          "Kept"
        ]
      }
    }
  ]
}
)");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(unchanged(), before);
}

TEST_F(UnwritableFolderTest, AStoreFileThatCannotBeWrittenIsNamed) {
  ASSERT_EQ(::chmod(tree_.c_str(), 0400), 0);
  const DstreeResult result = LoadAsTheOtherUser();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "dstree: " + tree_ + ": the store cannot be written: you may not write " +
                            tree_ + " (Permission denied) (-807)\n");
}

TEST(InitFoldersTest, InitMakesTheMissingFoldersOwnerOnly) {
  TempFolder home;
  const std::string tree = home / "trees/2026/main.db";
  const mode_t umaskBefore = ::umask(0);
  const DstreeResult made = Dstree({"--tree", tree, "init"});
  ::umask(umaskBefore);
  EXPECT_EQ(made.status, 0);
  EXPECT_EQ(made.out + made.err, "");
  EXPECT_EQ(ModeOf(home / "trees"), 0700u);
  EXPECT_EQ(ModeOf(home / "trees/2026"), 0700u);
  EXPECT_EQ(ModeOf(tree), 0600u);
  const DstreeResult listed = Dstree({"--tree", tree, "schema"});
  EXPECT_EQ(listed.status, 0) << listed.err;
}

// A folder that cannot be made is named with the system's words, and the folders made on
// the way to it are gone again.
TEST(InitFoldersTest, AFolderThatCannotBeMadeIsNamedAndNothingIsLeft) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs the superuser to hand files to another user";
  TempFolder home;
  ASSERT_EQ(::chmod(home.path().c_str(), 0755), 0);
  const std::string mine = home / "mine";
  ASSERT_EQ(::mkdir(mine.c_str(), 0755), 0);
  GiveAway(mine);
  const std::string locked = mine + "/locked";
  ASSERT_EQ(::mkdir(locked.c_str(), 0755), 0);  // the superuser's: closed to the other user
  const auto before = Snapshot(home.path());
  const std::string tree = locked + "/trees/main.db";
  DstreeResult result = DstreeAsTheOtherUser({"--tree", tree, "init"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "dstree: " + tree + ": cannot make " + locked + "/trees (Permission denied) (-809)\n");
  EXPECT_EQ(Snapshot(home.path()), before);

  // A file-creation mask that takes the owner's write right away: the first folder is made
  // but the next cannot be made in it, and the first goes again.
  const std::string within = mine + "/a/b/main.db";
  const mode_t umaskBefore = ::umask(0277);
  result = DstreeAsTheOtherUser({"--tree", within, "init"});
  ::umask(umaskBefore);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "dstree: " + within + ": cannot make " + mine + "/a/b (Permission denied) (-809)\n");
  EXPECT_EQ(Snapshot(home.path()), before);
}

}  // namespace
}  // namespace dsvalcpy::dstree
