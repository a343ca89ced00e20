// Stores that are damaged, cut short, read-only or no store at all, and a stream file gone
// missing: each run ends with a clear code in its one line, and nothing in the store's
// folder is changed or lost.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "store/store_location.h"
#include "tests/fault/fault_support.h"
#include "tests/support/e2e_support.h"
#include "tests/support/process.h"

namespace dsvalcpy::testing_fault {
namespace {

using testing_e2e::ProcessResult;
using testing_e2e::TestStore;
using testing_e2e::WriteFile;

// The root page of a table of the store, as its schema records it.
int RootPageOf(const std::string& path, const std::string& table) {
  sqlite3* database = nullptr;
  int page = 0;
  if (sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(database, "SELECT rootpage FROM sqlite_master WHERE name = ?", -1,
                       &statement, nullptr);
    sqlite3_bind_text(statement, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(statement) == SQLITE_ROW) page = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
  }
  sqlite3_close(database);
  return page;
}

void Overwrite(const std::string& path, off_t offset, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), offset), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// Makes the store the unprivileged user's own (when the test runs as root) and its folder
// reachable: a store must be its user's to be opened at all. With `folderToo` the folder the
// store lies in is theirs as well, so that their runs may write there (the database's log).
void GiveToTheUnprivilegedUser(const std::string& path, const std::string& folder, bool folderToo) {
  std::vector<std::string> theirs = {path, store::StreamFolderOf(path)};
  if (folderToo) theirs.push_back(folder);
  if (::geteuid() == 0) {
    for (const std::string& made : theirs) {
      ASSERT_EQ(
          ::chown(made.c_str(), testing_e2e::kUnprivilegedUser, testing_e2e::kUnprivilegedGroup),
          0);
    }
  }
  std::filesystem::permissions(folder, std::filesystem::perms(0755));
}

struct Damage {
  const char* label;
  // Damages the sample store at `path` (its folder is `folder`).
  std::function<void(const std::string& path, const std::string& folder)> apply;
  std::vector<std::string> arguments;
  std::string expectedOut;
  bool asUnprivileged = false;
};

void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.label; }

const std::vector<std::string> kTitleRun = {".Tamsk.OU.O", "Velder.OU.O", "Title"};

std::vector<Damage> Damages() {
  return {
      {"truncated",
       [](const std::string& path, const std::string&) {
         std::filesystem::resize_file(path, 8192);
       },
       kTitleRun, "\nNWCallsInit returned FFFFFCDA"},  // -806, damaged
      {"objects_page_overwritten",
       [](const std::string& path, const std::string&) {
         const int page = RootPageOf(path, "objects");
         ASSERT_GT(page, 1);
         Overwrite(path, off_t{page - 1} * 4096, std::string(4096, '\xab'));
       },
       kTitleRun, "Error! .Tamsk.OU.O -NWDSReadObjectInfo returned -806.\n"},
      {"header_overwritten",
       [](const std::string& path, const std::string&) {
         Overwrite(path, 0, "this is no database at all");
       },
       kTitleRun, "\nNWCallsInit returned FFFFFCDC"},  // -804, no store
      {"text_file",
       [](const std::string& path, const std::string&) {
         std::filesystem::remove(path);
         WriteFile(path, "CN=Tamsk.OU=OU.O=O\n");
       },
       kTitleRun, "\nNWCallsInit returned FFFFFCDC"},
      {"empty_file",
       [](const std::string& path, const std::string&) { std::filesystem::resize_file(path, 0); },
       kTitleRun, "\nNWCallsInit returned FFFFFCDC"},
      {"database_of_another_program",
       [](const std::string& path, const std::string&) {
         std::filesystem::remove(path);
         sqlite3* database = nullptr;
         ASSERT_EQ(sqlite3_open(path.c_str(), &database), SQLITE_OK);
         sqlite3_exec(database, "CREATE TABLE objects(name TEXT)", nullptr, nullptr, nullptr);
         sqlite3_close(database);
       },
       kTitleRun, "\nNWCallsInit returned FFFFFCDC"},
      {"a_folder",
       [](const std::string& path, const std::string&) {
         std::filesystem::remove(path);
         std::filesystem::create_directory(path);
       },
       kTitleRun, "\nNWCallsInit returned FFFFFCDC"},
      // The attacks on a store's files: each refused before anything is read or removed, so
      // the files where the links lead are all still there.
      {"stream_folder_link",
       [](const std::string& path, const std::string& folder) {
         std::filesystem::rename(store::StreamFolderOf(path), folder + "/elsewhere");
         WriteFile(folder + "/elsewhere/notes.txt", "my notes");
         WriteFile(folder + "/elsewhere/99", "not a stream of this store");
         std::filesystem::create_directory_symlink(folder + "/elsewhere",
                                                   store::StreamFolderOf(path));
       },
       kTitleRun, "\nNWCallsInit returned FFFFFCD5"},  // -811, unsafe
      {"store_file_link",
       [](const std::string& path, const std::string& folder) {
         std::filesystem::rename(path, folder + "/real.db");
         std::filesystem::create_symlink(folder + "/real.db", path);
       },
       kTitleRun, "\nNWCallsInit returned FFFFFCD5"},
      {"stream_folder_writable_by_all",
       [](const std::string& path, const std::string&) {
         std::filesystem::permissions(store::StreamFolderOf(path), std::filesystem::perms(0777));
       },
       kTitleRun, "\nNWCallsInit returned FFFFFCD5"},
      {"read_only",
       [](const std::string& path, const std::string& folder) {
         // Readable by all, writable by none: the run may read but not write.
         GiveToTheUnprivilegedUser(path, folder, false);
         std::filesystem::permissions(store::StreamFolderOf(path), std::filesystem::perms(0755));
         std::filesystem::permissions(path, std::filesystem::perms(0444));
       },
       kTitleRun, "\nNWCallsInit returned FFFFFCD9", true},  // -807, read-only
      {"source_stream_file_missing",
       [](const std::string& path, const std::string&) {
         // The sample loads Caddow's login script first: stream 1.
         std::filesystem::remove(store::StreamFolderOf(path) + "/1");
       },
       {"Caddow", "Glimmerby", "Login Script"},
       "Error! Caddow -NWDSRead returned -724.\n"},
      {"source_stream_file_unreadable",
       [](const std::string& path, const std::string& folder) {
         // The store is the user's, its source stream file no longer readable by them: the
         // read refuses it before the destination's script is cleared.
         GiveToTheUnprivilegedUser(path, folder, true);
         ASSERT_EQ(::chmod((store::StreamFolderOf(path) + "/1").c_str(), 0), 0);
       },
       {"Caddow", "Glimmerby", "Login Script"},
       "Error! Caddow -NWDSRead returned -724.\n",
       true},
  };
}

class DamagedStore : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedStore, GivesAClearCodeAndChangesNothing) {
  const Damage& damage = GetParam();
  TestStore store;
  store.Make({ReadFile(DSVALCPY_SAMPLE_TREE)});
  damage.apply(store.path(), store.folder());
  if (HasFatalFailure()) return;
  const auto before = SnapshotFolder(store.folder());

  const std::string out =
      store.folder() + "/../" + std::filesystem::path(store.folder()).filename().string() + ".out";
  // The unprivileged user runs a copy it can reach, wherever the build lies.
  std::unique_ptr<testing_e2e::UnprivilegedCopy> copy;
  std::string program = DSVALCPY_BINARY;
  if (damage.asUnprivileged && ::geteuid() == 0) {
    copy = std::make_unique<testing_e2e::UnprivilegedCopy>(program);
    std::string blocking;
    if (!copy->problem().empty()) GTEST_SKIP() << copy->problem();
    if (!testing_e2e::ReachableByAll(store.path(), blocking)) {
      GTEST_SKIP() << "the unprivileged user cannot enter " << blocking << ", where the store lies";
    }
    program = copy->path();
  }
  testing_e2e::Process run(program, damage.arguments, {{"DSVALCPY_TREE", store.path()}},
                           {damage.asUnprivileged, out});
  const testing_e2e::ProcessResult end = run.Finish();
  EXPECT_EQ(ReadFile(out), damage.expectedOut);
  std::filesystem::remove(out);
  EXPECT_EQ(end.status, 1);
  EXPECT_EQ(SnapshotFolder(store.folder()), before) << "the run changed the store's folder";
}

// A build in a folder the unprivileged user cannot enter (as below root's home): run as
// that user it cannot even start (127); its reachable copy runs as the build itself does.
TEST(UnprivilegedRun, RunsWhereverTheBuildLies) {
  if (::geteuid() != 0) GTEST_SKIP() << "runs as the unprivileged user only from root";
  TestStore hidden;
  ASSERT_EQ(::chmod(hidden.folder().c_str(), 0700), 0);
  const std::string program = hidden.folder() + "/dsvalcpy";
  std::filesystem::copy_file(DSVALCPY_BINARY, program);
  const std::vector<std::string> noArguments;
  const ProcessResult direct = testing_e2e::Process(program, noArguments, {}, {true, ""}).Finish();
  EXPECT_EQ(direct.status, 127);

  const ProcessResult asRoot = testing_e2e::RunProgram(DSVALCPY_BINARY, noArguments, {});
  testing_e2e::UnprivilegedCopy copy(program);
  if (!copy.problem().empty()) GTEST_SKIP() << copy.problem();
  const ProcessResult reached =
      testing_e2e::Process(copy.path(), noArguments, {}, {true, ""}).Finish();
  EXPECT_EQ(reached.status, asRoot.status);
  EXPECT_NE(reached.status, 127);
  EXPECT_EQ(reached.out, asRoot.out);
}

INSTANTIATE_TEST_SUITE_P(Stores, DamagedStore, ::testing::ValuesIn(Damages()),
                         [](const ::testing::TestParamInfo<Damage>& info) {
                           return std::string(info.param.label);
                         });

// A tree file whose number is too large for any type once ended dstree with an uncaught
// exception (found by fuzzing the loader). It is bad input like any other now.
TEST(TreeFileRegression, ANumberTooLargeForAnyTypeIsRefusedAndNothingIsLoaded) {
  TestStore store;
  store.Make({});
  const auto before = SnapshotFolder(store.folder());
  const std::string file = store.folder() + "/../big-number.json";
  WriteFile(file, R"({"objects": [{"name": "CN=X", "class": "User",
                      "attributes": {"Title": [1e400]}}]})");
  const ProcessResult loaded = store.Dstree({"load", file});
  std::filesystem::remove(file);
  EXPECT_EQ(loaded.status, 1);
  EXPECT_EQ(loaded.out, "");
  EXPECT_NE(loaded.err.find("number overflow"), std::string::npos) << loaded.err;
  EXPECT_EQ(SnapshotFolder(store.folder()), before);
}

}  // namespace
}  // namespace dsvalcpy::testing_fault
