// The POSIX file system on real files in a folder of the test's own: what it refuses, what
// it makes, and the answers its calls give.

#include "platform/posix/posix_file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "tests/support/store_test_support.h"
#include "tests/support/temp_folder.h"

namespace dsvalcpy::platform::posix {
namespace {

using testing_store::ReadFile;
using testing_store::TempFolder;
using testing_store::WriteFile;

class PosixFileSystemTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(files_.OpenFolder(folder_.path(), Links::kRefuse, folder).ok());
  }

  Trust TrustOf(const std::string& path) {
    FileFacts facts;
    EXPECT_TRUE(files_.FactsOf(path, Links::kRefuse, facts).ok()) << path;
    return facts.trust;
  }

  PosixFileSystem files_;
  TempFolder folder_;
  Folder folder;
};

TEST_F(PosixFileSystemTest, NothingIsReachedThroughALinkUnlessLinksAreFollowed) {
  WriteFile(folder_ / "target", "target's bytes");
  ASSERT_EQ(::symlink("target", (folder_ / "link").c_str()), 0);
  ASSERT_EQ(::symlink(folder_.path().c_str(), (folder_ / "folder-link").c_str()), 0);

  File file;
  EXPECT_EQ(files_.OpenAt(folder, "link", Access::kRead, file), Status::kLink);
  EXPECT_EQ(files_.OpenForReading(folder_ / "link", Links::kRefuse, file), Status::kLink);
  EXPECT_FALSE(file.IsOpen());
  Folder other;
  EXPECT_EQ(files_.OpenFolder(folder_ / "folder-link", Links::kRefuse, other), Status::kLink);
  EXPECT_EQ(files_.OpenFolder(folder_ / "target", Links::kFollow, other), Status::kNotFolder);
  FileFacts facts;
  ASSERT_TRUE(files_.FactsAt(folder, "link", facts).ok());
  EXPECT_EQ(facts.kind, EntryKind::kLink);

  // Followed where asked: the link's target is read.
  ASSERT_TRUE(files_.OpenForReading(folder_ / "link", Links::kFollow, file).ok());
  std::string bytes;
  ASSERT_TRUE(files_.ReadAll(file, 100, bytes).ok());
  EXPECT_EQ(bytes, "target's bytes");
  EXPECT_TRUE(files_.OpenFolder(folder_ / "folder-link", Links::kFollow, other).ok());
}

// A pipe in a regular file's place is refused at once: the open does not wait for a writer.
TEST_F(PosixFileSystemTest, OpenAtRefusesWhatIsNoRegularFileWithoutWaiting) {
  ASSERT_EQ(::mkfifo((folder_ / "pipe").c_str(), 0600), 0);
  ASSERT_EQ(::mkdir((folder_ / "inner").c_str(), 0700), 0);
  File file;
  EXPECT_EQ(files_.OpenAt(folder, "pipe", Access::kRead, file), Status::kNotFile);
  EXPECT_EQ(files_.OpenAt(folder, "inner", Access::kRead, file), Status::kNotFile);
  EXPECT_EQ(files_.OpenAt(folder, "missing", Access::kRead, file), Status::kMissing);
  EXPECT_FALSE(file.IsOpen());
}

TEST_F(PosixFileSystemTest, CreateIsExclusiveAndTakesTheModeLessTheMask) {
  const mode_t maskBefore = ::umask(022);
  File file;
  const Result created = files_.CreateAt(folder, "made", Access::kWrite, kOwnerOnlyFile, file);
  ASSERT_EQ(::symlink("nowhere", (folder_ / "dangling").c_str()), 0);
  File again;
  const Result twice = files_.CreateAt(folder, "made", Access::kWrite, kOwnerOnlyFile, again);
  // A link is a name taken: what it points to is not made.
  const Result overLink =
      files_.CreateAt(folder, "dangling", Access::kWrite, kOwnerOnlyFile, again);
  const Result folderMade = files_.MakeFolder(folder_ / "sub", 0777);
  const Result folderTwice = files_.MakeFolder(folder_ / "sub", 0777);
  ::umask(maskBefore);

  ASSERT_TRUE(created.ok());
  EXPECT_EQ(twice, Status::kExists);
  EXPECT_EQ(overLink, Status::kExists);
  EXPECT_FALSE(testing_store::Exists(folder_ / "nowhere"));
  EXPECT_FALSE(again.IsOpen());
  EXPECT_EQ(testing_store::ModeOf(folder_ / "made"), 0600u);
  ASSERT_TRUE(folderMade.ok());
  EXPECT_EQ(folderTwice, Status::kExists);
  EXPECT_EQ(testing_store::ModeOf(folder_ / "sub"), 0755u);
  ASSERT_TRUE(files_.SetModeOf(folder_ / "sub", kOwnerOnlyFolder).ok());
  EXPECT_EQ(testing_store::ModeOf(folder_ / "sub"), 0700u);
}

TEST_F(PosixFileSystemTest, RenameReplacesTheTargetAndWritesLandAtTheirOffsets) {
  File file;
  ASSERT_TRUE(files_.CreateAt(folder, "new", Access::kReadWrite, kOwnerOnlyFile, file).ok());
  ASSERT_TRUE(files_.WriteAt(file, 0, "hello").ok());
  ASSERT_TRUE(files_.WriteAt(file, 7, "!").ok());  // the gap reads as zero bytes
  ASSERT_TRUE(files_.SyncFile(file, SyncDepth::kFull).ok());
  WriteFile(folder_ / "old", "old content");

  ASSERT_TRUE(files_.RenameAt(folder, "new", "old").ok());
  ASSERT_TRUE(files_.SyncFolder(folder).ok());
  EXPECT_EQ(ReadFile(folder_ / "old"), std::string("hello\0\0!", 8));
  EXPECT_FALSE(testing_store::Exists(folder_ / "new"));
  EXPECT_EQ(files_.RenameAt(folder, "new", "old"), Status::kMissing);

  ASSERT_TRUE(files_.Resize(file, 2).ok());
  char back[8] = {};
  std::size_t got = 0;
  ASSERT_TRUE(files_.ReadAt(file, 0, back, sizeof back, got).ok());
  EXPECT_EQ(std::string(back, got), "he");

  std::vector<std::string> names;
  ASSERT_TRUE(files_.List(folder, names).ok());
  EXPECT_EQ(names, std::vector<std::string>{"old"});
  EXPECT_TRUE(files_.RemoveAt(folder, "old").ok());
  EXPECT_EQ(files_.RemoveAt(folder, "old"), Status::kMissing);
}

// The owner-and-mode check names the first thing that makes a file untrustworthy.
TEST_F(PosixFileSystemTest, TheTrustCheckSaysWhyAFileCannotBeTrusted) {
  WriteFile(folder_ / "own", "");
  ASSERT_EQ(::chmod((folder_ / "own").c_str(), 0600), 0);
  WriteFile(folder_ / "shared", "");
  ASSERT_EQ(::chmod((folder_ / "shared").c_str(), 0620), 0);
  ASSERT_EQ(::symlink("own", (folder_ / "link").c_str()), 0);
  EXPECT_EQ(TrustOf(folder_ / "own"), Trust::kTrusted);
  EXPECT_EQ(TrustOf(folder_ / "shared"), Trust::kOthersMayWrite);
  EXPECT_EQ(TrustOf(folder_ / "link"), Trust::kLink);
  FileFacts facts;
  File file;
  ASSERT_TRUE(files_.OpenAt(folder, "shared", Access::kRead, file).ok());
  ASSERT_TRUE(files_.FactsOfOpen(file, facts).ok());
  EXPECT_EQ(facts.trust, Trust::kOthersMayWrite);

  // Another user's file: "/" is root's, looked at by a user who is not root (this process,
  // or a child of the superuser's that has become "nobody").
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
    PosixFileSystem files;
    FileFacts root;
    const bool notOwn =
        files.FactsOf("/", Links::kRefuse, root).ok() && root.trust == Trust::kNotOwn;
    ::_exit(notOwn ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // The superuser may open anyone's.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown((folder_ / "own").c_str(), 65534, 65534), 0);
    EXPECT_EQ(TrustOf(folder_ / "own"), Trust::kTrusted);
  }
}

// Whose a file is and who else may read or write it, as a secret's file is judged: to root,
// another user's file is not root's own, though the trust check lets root open it.
TEST_F(PosixFileSystemTest, TheFactsSayWhoseAFileIsAndWhoElseMayUseIt) {
  struct Case {
    const char* name;
    mode_t mode;
    bool othersMayRead;
    bool othersMayWrite;
  };
  const Case cases[] = {
      {"owner-only", 0600, false, false}, {"group-reads", 0640, true, false},
      {"all-read", 0604, true, false},    {"group-writes", 0620, false, true},
      {"all-write", 0602, false, true},   {"everything", 0666, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(folder_ / c.name, "");
    ASSERT_EQ(::chmod((folder_ / c.name).c_str(), c.mode), 0);
    File file;
    FileFacts facts;
    ASSERT_TRUE(files_.OpenAt(folder, c.name, Access::kRead, file).ok());
    ASSERT_TRUE(files_.FactsOfOpen(file, facts).ok());
    EXPECT_EQ(facts.owner, Owner::kUser);
    EXPECT_EQ(facts.othersMayRead, c.othersMayRead);
    EXPECT_EQ(facts.othersMayWrite, c.othersMayWrite);
  }
  // "/" is root's: the administrator's to a user who is not root (a child of the
  // superuser's that has become "nobody"), root's own to root.
  FileFacts root;
  ASSERT_TRUE(files_.FactsOf("/", Links::kFollow, root).ok());
  EXPECT_EQ(root.owner, ::geteuid() == 0 ? Owner::kUser : Owner::kAdministrator);
  if (::geteuid() == 0) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
      PosixFileSystem files;
      FileFacts facts;
      const bool administrators =
          files.FactsOf("/", Links::kFollow, facts).ok() && facts.owner == Owner::kAdministrator;
      ::_exit(administrators ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_EQ(::chown((folder_ / "owner-only").c_str(), 65534, 65534), 0);
    FileFacts others;
    ASSERT_TRUE(files_.FactsOf(folder_ / "owner-only", Links::kRefuse, others).ok());
    EXPECT_EQ(others.owner, Owner::kOther);
  }
}

// The facts name a file's owner; only the superuser may give a file to another user, and
// anyone may "give" one to its own owner.
TEST_F(PosixFileSystemTest, SetOwnerGivesAFileAwayOnlyAsTheSuperuser) {
  File file;
  ASSERT_TRUE(files_.CreateAt(folder, "made", Access::kWrite, kOwnerOnlyFile, file).ok());
  FileFacts facts;
  ASSERT_TRUE(files_.FactsOfOpen(file, facts).ok());
  EXPECT_EQ(facts.ownerIds, (OwnerIds{static_cast<std::uint32_t>(::geteuid()),
                                      static_cast<std::uint32_t>(::getegid())}));
  EXPECT_TRUE(files_.SetOwner(file, facts.ownerIds).ok());

  const OwnerIds nobody{65534, 65534};
  if (::geteuid() == 0) {
    ASSERT_TRUE(files_.SetOwner(file, nobody).ok());
    ASSERT_TRUE(files_.FactsAt(folder, "made", facts).ok());
    EXPECT_EQ(facts.ownerIds, nobody);
    Folder inner;
    ASSERT_TRUE(files_.MakeFolder(folder_ / "inner", kOwnerOnlyFolder).ok());
    ASSERT_TRUE(files_.OpenFolder(folder_ / "inner", Links::kRefuse, inner).ok());
    ASSERT_TRUE(files_.SetOwner(inner, nobody).ok());
    ASSERT_TRUE(files_.FactsOf(folder_ / "inner", Links::kRefuse, facts).ok());
    EXPECT_EQ(facts.ownerIds, nobody);
    return;
  }
  const Result refused = files_.SetOwner(file, nobody);
  EXPECT_EQ(refused, Status::kFailed);
  EXPECT_FALSE(refused.problem.empty());
}

TEST_F(PosixFileSystemTest, ReadAllReadsOneByteBeyondTheLimitAndNoMore) {
  WriteFile(folder_ / "ten", "0123456789");
  for (const std::size_t limit : {std::size_t{10}, std::size_t{9}, std::size_t{0}}) {
    SCOPED_TRACE(limit);
    File file;
    ASSERT_TRUE(files_.OpenForReading(folder_ / "ten", Links::kRefuse, file).ok());
    std::string bytes;
    const Result read = files_.ReadAll(file, limit, bytes);
    if (limit == 10) {
      EXPECT_TRUE(read.ok());
      EXPECT_EQ(bytes, "0123456789");
    } else {
      EXPECT_EQ(read, Status::kTooLong);
      EXPECT_EQ(bytes, std::string("0123456789").substr(0, limit + 1));
    }
  }
  File missing;
  const Result opened = files_.OpenForReading(folder_ / "missing", Links::kFollow, missing);
  EXPECT_EQ(opened, Status::kMissing);
  EXPECT_EQ(opened.problem, "No such file or directory");
}

TEST_F(PosixFileSystemTest, ALockIsHeldWhileTheFileThatTookItIsOpen) {
  WriteFile(folder_ / "staged", "");
  File holder;
  File other;
  ASSERT_TRUE(files_.OpenAt(folder, "staged", Access::kRead, holder).ok());
  ASSERT_TRUE(files_.OpenAt(folder, "staged", Access::kRead, other).ok());
  ASSERT_TRUE(files_.Lock(holder, LockWait::kWait).ok());
  EXPECT_EQ(files_.Lock(other, LockWait::kTry), Status::kHeld);
  EXPECT_TRUE(holder.Close());
  EXPECT_TRUE(files_.Lock(other, LockWait::kTry).ok());
}

// Whether a file or folder may be changed, as the process's effective ids decide it.
TEST_F(PosixFileSystemTest, MayWriteSaysWhetherAFileOrFolderMayBeChanged) {
  WriteFile(folder_ / "file", "");
  EXPECT_TRUE(files_.MayWrite(folder_ / "file").ok());
  EXPECT_TRUE(files_.MayWrite(folder_.path()).ok());
  EXPECT_EQ(files_.MayWrite(folder_ / "missing"), Status::kMissing);
  EXPECT_EQ(files_.MayWrite(folder_ / "file/below"), Status::kMissing);
  if (::geteuid() == 0) return;  // permissions do not stop the superuser
  ASSERT_EQ(::chmod((folder_ / "file").c_str(), 0400), 0);
  const Result refused = files_.MayWrite(folder_ / "file");
  EXPECT_EQ(refused, Status::kFailed);
  EXPECT_EQ(refused.problem, "Permission denied");
}

// The process's current folder, as the system names it.
std::string CurrentFolder() {
  char path[PATH_MAX] = {};
  return ::getcwd(path, sizeof path) != nullptr ? std::string(path) : std::string();
}

TEST_F(PosixFileSystemTest, ACallWithAWorkingFolderRunsThereAndPutsTheFolderBeforeBack) {
  const std::string before = CurrentFolder();
  std::string resolved;
  ASSERT_TRUE(files_.Resolve(folder_.path(), resolved).ok());
  ASSERT_EQ(::mkdir((folder_ / "start").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((folder_ / "there").c_str(), 0700), 0);
  ASSERT_EQ(::chdir((folder_ / "start").c_str()), 0);

  // The folder before is found again as it was opened, though it was renamed meanwhile.
  std::string during;
  const Result called = files_.CallWithWorkingFolder(folder_ / "there", [&] {
    during = CurrentFolder();
    WriteFile("relative", "made by a relative name");
    ASSERT_EQ(::rename((folder_ / "start").c_str(), (folder_ / "moved").c_str()), 0);
  });
  EXPECT_TRUE(called.ok()) << called.problem;
  EXPECT_EQ(during, resolved + "/there");
  EXPECT_EQ(ReadFile(folder_ / "there/relative"), "made by a relative name");
  EXPECT_EQ(CurrentFolder(), resolved + "/moved");

  // A folder that cannot be made current: the call is not made, the folder stays.
  WriteFile(folder_ / "file", "");
  struct Case {
    std::string path;
    Status status;
  };
  const Case cases[] = {{folder_ / "missing", Status::kMissing},
                        {folder_ / "file", Status::kNotFolder}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    bool made = false;
    const Result refused = files_.CallWithWorkingFolder(c.path, [&] { made = true; });
    EXPECT_EQ(refused, c.status);
    EXPECT_FALSE(refused.problem.empty());
    EXPECT_FALSE(made);
    EXPECT_EQ(CurrentFolder(), resolved + "/moved");
  }
  ASSERT_EQ(::chdir(before.c_str()), 0);
}

}  // namespace
}  // namespace dsvalcpy::platform::posix
