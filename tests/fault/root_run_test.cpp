// Root may open any user's store. What a root run makes there (stream files, markers, staged
// copies, the stream folder, the database's log files) is the store owner's, with the
// store's owner-only modes, so the owner's next run works on it as on one of their own.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "store/store_location.h"
#include "tests/fault/fault_support.h"
#include "tests/support/e2e_support.h"
#include "tests/support/process.h"

namespace dsvalcpy::testing_fault {
namespace {

using testing_e2e::kUnprivilegedGroup;
using testing_e2e::kUnprivilegedUser;
using testing_e2e::ProcessResult;
using testing_e2e::TestStore;

struct Made {
  uid_t user;
  gid_t group;
  unsigned mode;
  bool operator==(const Made&) const = default;
};

void PrintTo(const Made& made, std::ostream* out) {
  *out << made.user << ":" << made.group << " " << std::oct << made.mode << std::dec;
}

// Every entry of the folder, and the folder itself (""), with its owner and mode.
std::map<std::string, Made> OwnersIn(const std::string& folder) {
  std::map<std::string, Made> owners;
  auto look = [&](const std::string& path, const std::string& shown) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0) {
      owners[shown] = {status.st_uid, status.st_gid, status.st_mode & 07777u};
    }
  };
  look(folder, "");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    look(entry.path().string(), std::filesystem::relative(entry.path(), folder).string());
  }
  return owners;
}

// The store as it must be for its owner: theirs, the files 0600 and the folders 0700.
std::map<std::string, Made> AllTheOwners(const std::map<std::string, Made>& found) {
  std::map<std::string, Made> expected;
  for (const auto& [name, made] : found) {
    const bool folder = name.empty() || name == "tree.db.streams";
    expected[name] = {kUnprivilegedUser, kUnprivilegedGroup, folder ? 0700u : 0600u};
  }
  return expected;
}

TEST(RootRun, LeavesTheStoreUsableByItsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "a root run needs the test to run as root";
  testing_e2e::UnprivilegedCopy copy(DSVALCPY_BINARY);
  if (!copy.problem().empty()) GTEST_SKIP() << copy.problem();
  TestStore store;
  store.Make({ReadFile(DSVALCPY_SAMPLE_TREE)});
  // The store and the folder it lies in become the unprivileged user's, as dstree init run
  // by that user would have made them; the tree file dstree loaded goes.
  std::filesystem::remove(store.folder() + "/tree0.json");
  ASSERT_EQ(::chown(store.folder().c_str(), kUnprivilegedUser, kUnprivilegedGroup), 0);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(store.folder())) {
    ASSERT_EQ(::lchown(entry.path().c_str(), kUnprivilegedUser, kUnprivilegedGroup), 0);
  }
  std::string blocking;
  if (!testing_e2e::ReachableByAll(store.folder(), blocking)) {
    GTEST_SKIP() << "the unprivileged user cannot enter " << blocking << ", where the store lies";
  }
  const std::map<std::string, std::string> environment{{"DSVALCPY_TREE", store.path()}};

  // Root copies Caddow's script to Glimmerby: a new stream, its marker and a staged copy.
  const ProcessResult root = testing_e2e::RunProgram(
      DSVALCPY_BINARY, {"Caddow", "Glimmerby", "Login Script"}, environment);
  EXPECT_EQ(root.out, "Success! Synchronized: Caddow \"Login Script\" -> Glimmerby\n");
  EXPECT_EQ(root.status, 0);
  const std::map<std::string, Made> afterRoot = OwnersIn(store.folder());
  EXPECT_EQ(afterRoot, AllTheOwners(afterRoot));
  EXPECT_EQ(afterRoot.count("tree.db.streams/3"), 1u) << "no new stream file";

  // The owner reads what root wrote, and writes over it.
  const ProcessResult owner =
      testing_e2e::Process(copy.path(), {"Glimmerby", "Caddow", "Login Script"}, environment,
                           {true, ""})
          .Finish();
  EXPECT_EQ(owner.out, "Success! Synchronized: Glimmerby \"Login Script\" -> Caddow\n");
  EXPECT_EQ(owner.status, 0);
  const std::map<std::string, Made> afterOwner = OwnersIn(store.folder());
  EXPECT_EQ(afterOwner, AllTheOwners(afterOwner));
  EXPECT_EQ(IntegrityCheck(store.path()), "ok");
}

// The stream folder, gone from a store (it is made when a stream first needs it), is made
// by root's run as the owner's.
TEST(RootRun, MakesAMissingStreamFolderTheOwners) {
  if (::geteuid() != 0) GTEST_SKIP() << "a root run needs the test to run as root";
  TestStore store;
  store.Make(
      {R"({"objects": [{"name": "CN=A", "class": "User"}, {"name": "CN=B", "class": "User"}]})"});
  std::filesystem::remove(store.folder() + "/tree0.json");
  const std::string streams = store::StreamFolderOf(store.path());
  ASSERT_TRUE(std::filesystem::is_empty(streams));
  std::filesystem::remove(streams);
  ASSERT_EQ(::chown(store.folder().c_str(), kUnprivilegedUser, kUnprivilegedGroup), 0);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(store.folder())) {
    ASSERT_EQ(::lchown(entry.path().c_str(), kUnprivilegedUser, kUnprivilegedGroup), 0);
  }
  const ProcessResult put = store.Dstree({"stream", "put", "CN=A", "Login Script", "-"});
  EXPECT_EQ(put.status, 0) << put.err;
  const std::map<std::string, Made> after = OwnersIn(store.folder());
  EXPECT_EQ(after, AllTheOwners(after));
  EXPECT_EQ(after.count("tree.db.streams/1"), 1u) << "no new stream file";
}

}  // namespace
}  // namespace dsvalcpy::testing_fault
