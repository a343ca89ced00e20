// Which files the store opens, which it refuses, and what a new store looks like on disk.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "client/syntax_ids.h"
#include "platform/posix/posix_file_system.h"
#include "store/store.h"
#include "store/store_admin.h"
#include "store/store_location.h"
#include "tests/support/store_test_support.h"
#include "tests/support/temp_folder.h"

namespace dsvalcpy::store {
namespace {

using testing_store::Exists;
using testing_store::ModeOf;
using testing_store::ReadFile;
using testing_store::Snapshot;
using testing_store::TempFolder;
using testing_store::WriteFile;

// Runs SQL on a database file with the plain SQLite library, as another program would.
void RunSql(const std::string& path, const char* sql) {
  sqlite3* database = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &database), SQLITE_OK);
  char* message = nullptr;
  // The check is an EXPECT, so a failing statement is reported and the lines below still free the
  // message and close the database.
  EXPECT_EQ(sqlite3_exec(database, sql, nullptr, nullptr, &message), SQLITE_OK)
      << (message != nullptr ? message : "");
  // SQLite allocates the message and leaves the pointer null when nothing failed; sqlite3_free
  // accepts null, so one call serves both outcomes.
  sqlite3_free(message);
  // Closing the last connection to a WAL database folds its log back into the main file, so the
  // prepared file is at rest before the test takes its snapshot.
  sqlite3_close(database);
}

// An ASSERT in a helper returns from the helper only. The caller runs on after a failed Create,
// with the failure already recorded.
void MakeStore(const std::string& path) {
  platform::posix::PosixFileSystem files;
  ASSERT_EQ(Store::Create(files, path, false), 0);
}

// One row of the table below: `prepare` sets up the path in a fresh folder, and `code` is what
// Store::Open must then return.
struct RefusedCase {
  // This also becomes the last part of the generated test's name, so it must be unique in the
  // table and consist of letters, digits or underscores.
  const char* name;
  // Puts something at `path` (or leaves it missing).
  std::function<void(const std::string& path)> prepare;
  directory::ResultCode code;
};

// Names the case in failure messages.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedStoreTest : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedStoreTest, IsRefusedWithItsCodeAndNothingIsCreatedOrChanged) {
  platform::posix::PosixFileSystem files;
  TempFolder folder;
  const std::string path = folder / "tree.db";
  GetParam().prepare(path);
  // The snapshot has to come after `prepare` and before the open. The comparison at the end then
  // shows a journal, log or stream folder that a refused open left behind, as well as changed
  // bytes.
  const auto before = Snapshot(folder.path());

  std::unique_ptr<Store> store;
  EXPECT_EQ(Store::Open(files, path, store), GetParam().code);
  EXPECT_EQ(store, nullptr);
  EXPECT_EQ(Snapshot(folder.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedStoreTest,
    testing::Values(
        RefusedCase{"Missing", [](const std::string&) {}, store::kStoreMissing},
        RefusedCase{"EmptyFile", [](const std::string& path) { WriteFile(path, ""); },
                    store::kStoreForeign},
        RefusedCase{"TextFile",
                    [](const std::string& path) {
                      // With more than 300 bytes the file is longer than SQLite's 100-byte header,
                      // so it is refused for what it holds and not merely for being short.
                      WriteFile(path, std::string(300, 'x') + "\nnot a store\n");
                    },
                    store::kStoreForeign},
        RefusedCase{"Folder",
                    [](const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); },
                    store::kStoreForeign},
        RefusedCase{"ForeignDatabase",
                    [](const std::string& path) {
                      // A sound SQLite database whose application_id was never set and so is still
                      // 0.
                      RunSql(path,
                             "CREATE TABLE accounts(name TEXT); "
                             "INSERT INTO accounts VALUES ('x');");
                    },
                    store::kStoreForeign},
        RefusedCase{"ForeignWalDatabase",
                    [](const std::string& path) {
                      // Here a meta table with a format row exists, but the application_id is
                      // still 0, so the row alone must not be enough. WAL mode matters for the
                      // snapshot: reading such a database through SQLite would normally put -wal
                      // and -shm files beside it.
                      RunSql(path,
                             "PRAGMA journal_mode = WAL; CREATE TABLE meta(key, value); "
                             "INSERT INTO meta VALUES ('format', 'dsvalcpy tree store');");
                    },
                    store::kStoreForeign},
        RefusedCase{"OurMarkButNoMeta",
                    [](const std::string& path) {
                      // The reverse of the case above: the application_id is set, but there is no
                      // meta table to confirm it.
                      RunSql(path, "PRAGMA application_id = 1146312276; CREATE TABLE t(x);");
                    },
                    store::kStoreForeign},
        RefusedCase{"OtherFormatName",
                    [](const std::string& path) {
                      MakeStore(path);
                      // The case starts from a genuine store and changes one row, so the format
                      // name alone decides the result.
                      RunSql(path, "UPDATE meta SET value = 'another store' WHERE key = 'format'");
                    },
                    store::kStoreForeign},
        RefusedCase{"LaterVersion",
                    [](const std::string& path) {
                      MakeStore(path);
                      // The format name still matches here, which is why the answer is the version
                      // code and not the foreign one.
                      RunSql(path, "UPDATE meta SET value = '2' WHERE key = 'version'");
                    },
                    store::kStoreVersion},
        RefusedCase{"Truncated",
                    [](const std::string& path) {
                      // It must be a real store first: what is left still identifies itself as
                      // one, so the expected answer is corrupt rather than foreign.
                      MakeStore(path);
                      // The header survives, the pages of the tables do not.
                      ASSERT_EQ(::truncate(path.c_str(), 1024), 0);
                    },
                    store::kStoreCorrupt}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

TEST(StoreOpenTest, AStoreNamedInsideAMissingFolderIsMissing) {
  platform::posix::PosixFileSystem files;
  TempFolder folder;
  // The "Missing" case above has its folder; here the parent is absent too. The snapshots show
  // that a failed open does not make that folder.
  const auto before = Snapshot(folder.path());
  std::unique_ptr<Store> store;
  EXPECT_EQ(Store::Open(files, folder / "absent/tree.db", store), store::kStoreMissing);
  EXPECT_EQ(Snapshot(folder.path()), before);
}

// The code that opening `path` gives to a user who is not the file's owner: as the
// superuser (whom permissions do not stop), in a child process that has become "nobody".
directory::ResultCode OpenAsAnotherUser(const std::string& path) {
  platform::posix::PosixFileSystem files;
  // The store lives inside the lambda, so it is closed when the lambda returns. In the child that
  // matters, because _exit runs no destructors.
  const auto open = [&files, &path] {
    std::unique_ptr<Store> store;
    return Store::Open(files, path, store);
  };
  // An ordinary user is stopped by permissions already, so the open can run in this process
  // without a fork.
  if (::geteuid() != 0) return open();
  // The result travels through a pipe because an exit status keeps only eight bits of a number.
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return 1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeEnds[0]);
    // The code starts as 1, so a child that fails to change its user reports a failure and not a
    // successful open.
    directory::ResultCode code = 1;
    // The group has to change first: once the user id is no longer 0, the process may not change
    // its group. If either call fails, the open is skipped, so it never runs with the superuser's
    // rights here.
    if (::setgid(65534) == 0 && ::setuid(65534) == 0) code = open();
    // The child leaves through _exit, which skips the exit handlers and buffered output it
    // inherited from the test process.
    const ssize_t written = ::write(pipeEnds[1], &code, sizeof code);
    ::_exit(written == sizeof code ? 0 : 1);
  }
  ::close(pipeEnds[1]);
  directory::ResultCode code = 1;
  // The parent has closed its own write end by now, so a child that died without writing gives an
  // end of file instead of a read that blocks forever. A short read falls back to 1.
  if (::read(pipeEnds[0], &code, sizeof code) != sizeof code) code = 1;
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return code;
}

// Makes the store the other user's (when the test runs as the superuser), so that only the
// permissions, not the ownership, keep that user out.
void GiveToTheOtherUser(const std::string& path) {
  // Without the superuser's rights the files stay with the user running the test, who is then also
  // the one OpenAsAnotherUser opens them as.
  if (::geteuid() != 0) return;
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  // Only the file and its stream folder change hands; the folder that contains them keeps its
  // owner.
  ASSERT_EQ(::chown(StreamFolderOf(path).c_str(), 65534, 65534), 0);
}

// Stores whose files someone else could lead elsewhere are refused before anything is
// read or written, and what the links lead to keeps its files.
TEST(StoreOpenTest, AStoreThatOthersCouldLeadElsewhereIsRefused) {
  platform::posix::PosixFileSystem files;
  struct Case {
    const char* what;
    std::function<void(const std::string& path, const std::string& outside)> prepare;
  };
  const Case cases[] = {
      {"a store file that is a link",
       [](const std::string& path, const std::string& outside) {
         // The genuine store is moved, not replaced, so the link leads to a valid store and only
         // the link itself can be the reason for refusal.
         ASSERT_EQ(::rename(path.c_str(), (outside + "/real.db").c_str()), 0);
         ASSERT_EQ(::symlink((outside + "/real.db").c_str(), path.c_str()), 0);
       }},
      {"a stream folder that is a link",
       [](const std::string& path, const std::string& outside) {
         // rmdir removes empty folders only, which works because a store just created has no
         // streams yet.
         ASSERT_EQ(::rmdir(StreamFolderOf(path).c_str()), 0);
         ASSERT_EQ(::symlink(outside.c_str(), StreamFolderOf(path).c_str()), 0);
       }},
      {"a store file others may write",
       [](const std::string& path, const std::string&) {
         // Mode 0662 gives write permission to the group and to others; the store's contents are
         // untouched and valid.
         ASSERT_EQ(::chmod(path.c_str(), 0662), 0);
       }},
      {"a stream folder others may write",
       [](const std::string& path, const std::string&) {
         ASSERT_EQ(::chmod(StreamFolderOf(path).c_str(), 0777), 0);
       }},
      {"a stream folder that is a file",
       [](const std::string& path, const std::string&) {
         ASSERT_EQ(::rmdir(StreamFolderOf(path).c_str()), 0);
         // The name is taken by a regular file, so it exists but cannot hold streams.
         WriteFile(StreamFolderOf(path), "");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    TempFolder outside;
    WriteFile(outside / "notes.txt", "my notes");
    // The name is a number, as stream files' names are. An open that followed the linked folder
    // and cleared out files no stream owns would delete it, and the outside snapshot would show
    // that.
    WriteFile(outside / "99", "not a stream of this store");
    const std::string path = folder / "tree.db";
    MakeStore(path);
    // The order counts: a valid store is made, then altered, and only then are both folders
    // recorded. In the first case the outside snapshot therefore includes the moved store file.
    c.prepare(path, outside.path());
    const auto before = Snapshot(folder.path());
    const auto outsideBefore = Snapshot(outside.path());
    std::unique_ptr<Store> store;
    EXPECT_EQ(Store::Open(files, path, store), store::kStoreUnsafe);
    EXPECT_EQ(store, nullptr);
    EXPECT_EQ(Snapshot(folder.path()), before);
    EXPECT_EQ(Snapshot(outside.path()), outsideBefore);
  }
}

// Only the user's own store opens; the superuser may open anyone's.
TEST(StoreOpenTest, AnotherUsersStoreIsRefusedExceptToTheSuperuser) {
  platform::posix::PosixFileSystem files;
  // Only the superuser may give a file to another user, and the steps below depend on that.
  if (::geteuid() != 0) GTEST_SKIP() << "needs the superuser to hand files to another user";
  TempFolder folder;
  // The other user needs search permission on the folder to reach the store at all; without it the
  // open would fail on the path and say nothing about ownership.
  ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
  const std::string path = folder / "tree.db";
  MakeStore(path);
  // Root's store, opened by another user.
  EXPECT_EQ(OpenAsAnotherUser(path), store::kStoreUnsafe);
  // The file that user's own, the folder still root's.
  ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
  EXPECT_EQ(OpenAsAnotherUser(path), store::kStoreUnsafe);
  // Both that user's, and the folder they lie in, where the database keeps its journal.
  ASSERT_EQ(::chown(StreamFolderOf(path).c_str(), 65534, 65534), 0);
  // With the containing folder handed over as well, the other user can create the log files that
  // SQLite keeps beside the database.
  ASSERT_EQ(::chown(folder.path().c_str(), 65534, 65534), 0);
  EXPECT_EQ(OpenAsAnotherUser(path), 0);
  // The superuser opens it though it is not root's.
  std::unique_ptr<Store> store;
  EXPECT_EQ(Store::Open(files, path, store), 0);
}

// A store reached through linked folders is found where they lead, and its stream folder
// with it; the file itself as a link is refused (above), so no run or dstree ever works on
// a second, split stream folder beside the link.
TEST(StoreOpenTest, AStoreBehindALinkedFolderUsesTheStreamFolderBesideTheRealFile) {
  platform::posix::PosixFileSystem files;
  TempFolder folder;
  const std::string real = folder / "real";
  ASSERT_EQ(::mkdir(real.c_str(), 0700), 0);
  ASSERT_EQ(::symlink(real.c_str(), (folder / "link").c_str()), 0);
  // The store is created by its real path and opened below through the link, so the two paths
  // differ although the folder is the same.
  MakeStore(real + "/tree.db");
  std::unique_ptr<Store> store;
  ASSERT_EQ(Store::Open(files, folder / "link/tree.db", store), 0);
  // Containers are listed before the objects inside them: O=O, then OU=OU, then the user.
  TreeContent content;
  content.objects = {{"O=O", "Organization", {}},
                     {"OU=OU.O=O", "Organizational Unit", {}},
                     {"CN=Tamsk.OU=OU.O=O",
                      "User",
                      {{"Login Script", {{ContentValue::Kind::kStream, "One\r\n", 0}}}}}};
  std::string problem;
  ASSERT_EQ(StoreAdmin(*store).Load(content, problem), 0) << problem;
  // Replacing the loaded "One\r\n" with "new" lets the last check tell a write that reached the
  // real folder from bytes left by the load.
  ASSERT_EQ(StoreAdmin(*store).PutStream(".CN=Tamsk.OU=OU.O=O", "Login Script", "new"), 0);
  std::vector<client::AttributeValues> attributes;
  EXPECT_EQ(store->Read(".CN=Tamsk.OU=OU.O=O", {"Login Script"}, attributes), 0);
  // The first stream of a fresh store gets the file name "1", and the file is read by the real
  // path, not through the link.
  EXPECT_EQ(ReadFile(StreamFolderOf(real + "/tree.db") + "/1"), "new");
}

TEST(StoreOpenTest, AnUnreadableStoreIsRefusedAndLeftAlone) {
  TempFolder folder;
  ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
  const std::string path = folder / "tree.db";
  MakeStore(path);
  GiveToTheOtherUser(path);
  // With mode 0 even the owner cannot read the file. Only the superuser could, which is why the
  // open goes through OpenAsAnotherUser.
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  const auto before = Snapshot(folder.path());
  EXPECT_EQ(OpenAsAnotherUser(path), store::kStoreUnreadable);
  EXPECT_EQ(Snapshot(folder.path()), before);
  // An owner is allowed to change the mode back, so this checks that the open did not grant itself
  // access.
  EXPECT_EQ(ModeOf(path), 0u);
}

TEST(StoreOpenTest, AStoreThatCannotBeWrittenIsRefused) {
  TempFolder folder;
  ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
  const std::string path = folder / "tree.db";
  MakeStore(path);
  GiveToTheOtherUser(path);
  // Mode 0444 lets everyone read and nobody write, so the file can be recognised as a store and
  // the refusal is about writing alone.
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  const auto before = Snapshot(folder.path());
  EXPECT_EQ(OpenAsAnotherUser(path), store::kStoreReadOnly);
  EXPECT_EQ(Snapshot(folder.path()), before);
}

TEST(StoreOpenTest, ANewStoreIsReadableByItsOwnerOnlyWhateverTheUmask) {
  platform::posix::PosixFileSystem files;
  TempFolder folder;
  const std::string path = folder / "tree.db";
  // A umask of 0 masks nothing, so a mode requested too generously would show up in full. The
  // umask belongs to the whole process, so the results are kept in variables and it is restored
  // before an ASSERT can leave the test.
  const mode_t umaskBefore = ::umask(0);
  const directory::ResultCode created = Store::Create(files, path, false);
  std::unique_ptr<Store> store;
  const directory::ResultCode opened = Store::Open(files, path, store);
  ::umask(umaskBefore);
  ASSERT_EQ(created, 0);
  ASSERT_EQ(opened, 0);

  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_EQ(ModeOf(StreamFolderOf(path)), 0700u);
  // While the store is open, its log and shared-memory files exist; they are as private.
  std::vector<client::AttributeValues> ignored;
  // Even a read that finds no object makes SQLite use its log, so both side files exist for the
  // checks below. The store must stay open until then.
  EXPECT_EQ(store->Read(".NoSuch", {"Title"}, ignored), directory::kNoSuchObject);
  EXPECT_EQ(ModeOf(path + "-wal"), 0600u);
  EXPECT_EQ(ModeOf(path + "-shm"), 0600u);
}

TEST(StoreOpenTest, ANewStoreCanBeWrittenByItsOwnerWhateverTheUmask) {
  platform::posix::PosixFileSystem files;
  TempFolder folder;
  const std::string path = folder / "tree.db";
  // This mask takes away the owner's write bit and all rights of group and others: 0600 would
  // become 0400, and 0700 would become 0500. The modes expected below therefore cannot come from
  // the creation call's mode alone.
  const mode_t umaskBefore = ::umask(0277);
  const directory::ResultCode created = Store::Create(files, path, false);
  ::umask(umaskBefore);
  ASSERT_EQ(created, 0);
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_EQ(ModeOf(StreamFolderOf(path)), 0700u);
}

TEST(StoreOpenTest, CreateMakesMissingParentFoldersWhenAsked) {
  platform::posix::PosixFileSystem files;
  TempFolder folder;
  const std::string path = folder / "data/dsvalcpy/tree.db";
  // Two folder levels are missing. Without the flag the call fails, and the next check shows that
  // not even the first level was made.
  EXPECT_EQ(Store::Create(files, path, false), store::kStoreFailure);
  EXPECT_FALSE(Exists(folder / "data"));
  ASSERT_EQ(Store::Create(files, path, true), 0);
  // Only the bits of group and others are tested: 0700 & 0077 is 0, while 0755 & 0077 would be
  // 0055.
  EXPECT_EQ(ModeOf(folder / "data/dsvalcpy") & 0077, 0u);
  std::unique_ptr<Store> store;
  EXPECT_EQ(Store::Open(files, path, store), 0);
}

TEST(StoreOpenTest, CreateRefusesAFileThatIsThereAndLeavesItAlone) {
  platform::posix::PosixFileSystem files;
  TempFolder folder;
  const std::string path = folder / "tree.db";
  WriteFile(path, "someone's file");
  const auto before = Snapshot(folder.path());
  EXPECT_EQ(Store::Create(files, path, false), store::kStoreExists);
  // Besides the file's bytes, this shows that no stream folder was made next to it before the
  // refusal.
  EXPECT_EQ(Snapshot(folder.path()), before);
}

TEST(StoreOpenTest, CreateRefusesAStreamFolderThatHoldsFiles) {
  platform::posix::PosixFileSystem files;
  TempFolder folder;
  const std::string path = folder / "tree.db";
  ASSERT_EQ(::mkdir(StreamFolderOf(path).c_str(), 0700), 0);
  // The store file itself is absent; the folder alone must cause the refusal. A new store's first
  // stream would take this same name "1".
  WriteFile(StreamFolderOf(path) + "/1", "a stream of an older store");
  const auto before = Snapshot(folder.path());
  EXPECT_EQ(Store::Create(files, path, false), store::kStoreExists);
  EXPECT_EQ(Snapshot(folder.path()), before);
}

// A folder that is there already may be someone else's, or a link to theirs: init makes
// its own, and refuses whatever stands under the folder's name, even an empty folder.
TEST(StoreOpenTest, CreateRefusesWhateverStandsWhereTheStreamFolderGoes) {
  platform::posix::PosixFileSystem files;
  TempFolder folder;
  TempFolder elsewhere;
  const std::string path = folder / "tree.db";
  const std::string streams = StreamFolderOf(path);
  // The lambdas run one at a time in the loop below, each on a free name. The dangling link is
  // listed because a check that follows links would find nothing there and take the name as
  // unused.
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"an empty folder", [&] { ASSERT_EQ(::mkdir(streams.c_str(), 0700), 0); }},
      {"another user's open folder",
       [&] {
         ASSERT_EQ(::mkdir(streams.c_str(), 0777), 0);
         // mkdir's mode is cut by the umask, for example 0777 to 0755 under 022; chmod is not, so
         // the folder really is open to all.
         ASSERT_EQ(::chmod(streams.c_str(), 0777), 0);
         if (::geteuid() == 0) {
           ASSERT_EQ(::chown(streams.c_str(), 65534, 65534), 0);
         }
       }},
      {"a link to a folder",
       [&] { ASSERT_EQ(::symlink(elsewhere.path().c_str(), streams.c_str()), 0); }},
      {"a dangling link", [&] { ASSERT_EQ(::symlink("/nonexistent", streams.c_str()), 0); }},
  };
  for (const auto& [what, make] : cases) {
    SCOPED_TRACE(what);
    make();
    const auto before = Snapshot(folder.path());
    EXPECT_EQ(Store::Create(files, path, false), store::kStoreExists);
    EXPECT_EQ(Snapshot(folder.path()), before);
    // In the case of the link to a folder, this shows that nothing was created where it leads.
    EXPECT_TRUE(Snapshot(elsewhere.path()).empty());
    // This removes the link itself, not its target, or the empty folder, and so frees the name for
    // the next case.
    std::filesystem::remove(streams);
  }
}

TEST(StoreOpenTest, AClosedStoreLeavesOnlyItsFileAndFolder) {
  platform::posix::PosixFileSystem files;
  TempFolder folder;
  const std::string path = folder / "tree.db";
  MakeStore(path);
  {
    std::unique_ptr<Store> store;
    ASSERT_EQ(Store::Open(files, path, store), 0);
    client::ObjectSummary summary;
    EXPECT_EQ(store->ReadObjectInfo(".CN=Nobody", summary), directory::kNoSuchObject);
  }
  const auto after = Snapshot(folder.path());
  // Two entries leave no room for a -wal or -shm file. The inner scope has closed the store before
  // the snapshot is taken.
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after.count("tree.db"), 1u);
  EXPECT_EQ(after.at("tree.db.streams"), "<folder>");
}

// A store that modifies keeps its write-ahead log at close (synced, not checkpointed);
// plain SQLite reads the values from it, and a connection that changes nothing closes the
// usual way, leaving only the file and its folder.
TEST(StoreOpenTest, AStoreClosedAfterModifiesKeepsItsLogForTheNextConnection) {
  platform::posix::PosixFileSystem files;
  TempFolder folder;
  const std::string path = folder / "tree.db";
  MakeStore(path);
  {
    std::unique_ptr<Store> store;
    ASSERT_EQ(Store::Open(files, path, store), 0);
    TreeContent content;
    ContentObject container;
    container.name = "O=O";
    container.baseClass = "Organization";
    content.objects.push_back(container);
    ContentObject object;
    object.name = "CN=A.O=O";
    object.baseClass = "User";
    content.objects.push_back(object);
    std::string problem;
    ASSERT_EQ(StoreAdmin(*store).Load(content, problem), 0) << problem;
    const client::Change add{directory::kChangeAddValue, "Title", client::kSyntaxCaseIgnoreString,
                             "Kept"};
    // The object loaded as "CN=A.O=O" is addressed here without its type names. This change is
    // what makes the connection one that has modified.
    ASSERT_EQ(store->Modify(".A.O", {add}), 0);
  }
  struct stat status {};
  // The log is examined before anything else opens the database, since a later connection's close
  // may remove it.
  ASSERT_EQ(::lstat((path + "-wal").c_str(), &status), 0);
  EXPECT_GT(status.st_size, 0);

  sqlite3* database = nullptr;
  // Opened read-only, so this reader cannot alter the database that the next connection is to
  // find.
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &database, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(database, "SELECT CAST(value AS TEXT) FROM attribute_values", -1,
                               &statement, nullptr),
            SQLITE_OK);
  // "Kept" is the only attribute value the test gives any object, so the first row is enough to
  // look at.
  ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
  // SQLite owns the returned text and keeps it only until the statement is stepped again or
  // finalized, so it is compared first.
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "Kept");
  // The statement has to be finalized before the close; sqlite3_close refuses a connection that
  // still has one.
  sqlite3_finalize(statement);
  sqlite3_close(database);

  {
    std::unique_ptr<Store> store;
    ASSERT_EQ(Store::Open(files, path, store), 0);
    std::vector<client::AttributeValues> read;
    ASSERT_EQ(store->Read(".A.O", {"Title"}, read), 0);
    // Stops the test before the index below could reach into an empty result.
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].values, std::vector<client::Value>{"Kept"});
  }
  const auto after = Snapshot(folder.path());
  // After a connection that only read, the log is gone, yet the value was still found above: what
  // the log held now lies in the main file.
  EXPECT_EQ(after.size(), 2u);
  EXPECT_EQ(after.count("tree.db"), 1u);
}

}  // namespace
}  // namespace dsvalcpy::store
