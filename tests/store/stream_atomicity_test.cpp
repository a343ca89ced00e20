// A stream's content changes as a whole: readers on other connections see it as it was
// before a write or after it, two writers leave exactly one writer's content, and a writer
// that dies leaves the old content. The interleavings are driven step by step through the
// descriptor calls of two connections to one store.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/posix/posix_file_system.h"
#include "store/store.h"
#include "store/store_admin.h"
#include "store/store_location.h"
#include "tests/fakes/faulty_file_system.h"
#include "tests/support/store_test_support.h"
#include "tests/support/temp_folder.h"

namespace dsvalcpy::store {
namespace {

using testing_store::Snapshot;
using testing_store::TempFolder;

constexpr const char* kTamsk = ".CN=Tamsk.OU=OU.O=O";
const std::string kOld = "Old\r\n";

class StreamAtomicityTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Store::Create(files, path_, false), 0);
    ASSERT_EQ(Store::Open(files, path_, writer_), 0);
    TreeContent content;
    content.objects = {{"O=O", "Organization", {}},
                       {"OU=OU.O=O", "Organizational Unit", {}},
                       {"CN=Tamsk.OU=OU.O=O",
                        "User",
                        {{"Login Script", {{ContentValue::Kind::kStream, kOld, 0}}}}}};
    std::string problem;
    ASSERT_EQ(StoreAdmin(*writer_).Load(content, problem), 0) << problem;
    ASSERT_EQ(Store::Open(files, path_, other_), 0);
  }

  // Opens Tamsk's stream for writing on `store`, as the command does, emptied.
  platform::Descriptor OpenEmptied(Store& store) {
    directory::StreamHandle handle = -1;
    EXPECT_EQ(store.OpenStream(kTamsk, "Login Script", directory::kStreamModeWrite, handle), 0);
    const platform::Descriptor fd =
        store.Descriptors().OpenOsfHandle(handle, platform::kOpenReadWriteTruncate);
    EXPECT_EQ(store.Descriptors().ChangeSize(fd, 0), 0);
    return fd;
  }

  std::string Content(Store& store) {
    std::string bytes;
    EXPECT_EQ(StoreAdmin(store).GetStream(kTamsk, "Login Script", bytes), 0);
    return bytes;
  }

  // What the command's stream copy reads through a connection: the length, then all of it.
  std::string CopiedBy(Store& store) {
    directory::StreamHandle handle = -1;
    EXPECT_EQ(store.OpenStream(kTamsk, "Login Script", directory::kStreamModeRead, handle), 0);
    platform::FileDescriptors& fds = store.Descriptors();
    const platform::Descriptor fd = fds.OpenOsfHandle(handle, 0);
    std::string bytes(static_cast<std::size_t>(fds.FileLength(fd)), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
      const std::int32_t n =
          fds.Read(fd, bytes.data() + got, static_cast<std::uint32_t>(bytes.size() - got));
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(fds.Close(fd), 0);
    return bytes.substr(0, got);
  }

  platform::posix::PosixFileSystem files;
  TempFolder folder_;
  const std::string path_ = folder_ / "tree.db";
  std::unique_ptr<Store> writer_;
  std::unique_ptr<Store> other_;
};

TEST_F(StreamAtomicityTest, AReaderSeesTheOldContentUntilTheWriteCompletesThenTheNew) {
  const std::string fresh(300000, 'a');
  const platform::Descriptor fd = OpenEmptied(*writer_);
  // Emptied on the way to being written: still the old content for everyone else.
  EXPECT_EQ(Content(*other_), kOld);
  EXPECT_EQ(CopiedBy(*other_), kOld);
  // A reader that opened before the write keeps reading the old content whole.
  directory::StreamHandle early = -1;
  ASSERT_EQ(other_->OpenStream(kTamsk, "Login Script", directory::kStreamModeRead, early), 0);
  ASSERT_EQ(
      writer_->Descriptors().Write(fd, fresh.data(), static_cast<std::uint32_t>(fresh.size())),
      static_cast<std::int32_t>(fresh.size()));
  EXPECT_EQ(Content(*other_), fresh);
  EXPECT_EQ(CopiedBy(*other_), fresh);
  std::string bytes(16, '\0');
  EXPECT_EQ(::read(static_cast<int>(early), bytes.data(), bytes.size()), 5);
  EXPECT_EQ(bytes.substr(0, 5), kOld);
  ::close(static_cast<int>(early));
}

TEST_F(StreamAtomicityTest, TwoWritersLeaveExactlyTheContentOfTheOneThatFinishedLast) {
  const std::string longer(300000, 'a');
  const std::string shorter(1000, 'b');
  for (const bool shorterLast : {true, false}) {
    SCOPED_TRACE(shorterLast ? "the shorter last" : "the longer last");
    const platform::Descriptor first = OpenEmptied(*writer_);
    const platform::Descriptor second = OpenEmptied(*other_);
    const std::string& firstBytes = shorterLast ? longer : shorter;
    const std::string& secondBytes = shorterLast ? shorter : longer;
    ASSERT_EQ(writer_->Descriptors().Write(first, firstBytes.data(),
                                           static_cast<std::uint32_t>(firstBytes.size())),
              static_cast<std::int32_t>(firstBytes.size()));
    ASSERT_EQ(other_->Descriptors().Write(second, secondBytes.data(),
                                          static_cast<std::uint32_t>(secondBytes.size())),
              static_cast<std::int32_t>(secondBytes.size()));
    EXPECT_EQ(Content(*writer_), secondBytes);
    EXPECT_EQ(writer_->Descriptors().Close(first), 0);
    EXPECT_EQ(other_->Descriptors().Close(second), 0);
    EXPECT_EQ(Content(*writer_), secondBytes);
  }
}

// An emptied stream that is never written is empty once its descriptor is released: by a
// close, or by the end of the connection (the command leaves it open until it ends).
// The command's own course: it clears the destination's stream and adds an empty value,
// which makes a new stream, then writes it. In between no reader may take the new stream for
// an empty one that somebody wrote: to a reader it has no value yet (the command's open
// waits for that, as for a replica that has not caught up), until the write completes.
TEST_F(StreamAtomicityTest, ANewStreamHasNoValueForReadersUntilItIsWritten) {
  const client::Change clear{directory::kChangeRemoveAttribute, "Login Script", 0, {}};
  const client::Change add{directory::kChangeAddValue, "Login Script", directory::kSyntaxStream,
                           ""};
  ASSERT_EQ(writer_->Modify(kTamsk, {clear}), 0);
  ASSERT_EQ(writer_->Modify(kTamsk, {clear, add}), 0);
  directory::StreamHandle handle = -1;
  EXPECT_EQ(other_->OpenStream(kTamsk, "Login Script", directory::kStreamModeRead, handle),
            directory::kNoSuchValue);

  const std::string fresh = "Fresh";
  const platform::Descriptor fd = OpenEmptied(*writer_);
  EXPECT_EQ(other_->OpenStream(kTamsk, "Login Script", directory::kStreamModeRead, handle),
            directory::kNoSuchValue);
  ASSERT_EQ(
      writer_->Descriptors().Write(fd, fresh.data(), static_cast<std::uint32_t>(fresh.size())),
      static_cast<std::int32_t>(fresh.size()));
  EXPECT_EQ(CopiedBy(*other_), fresh);
  EXPECT_EQ(writer_->Descriptors().Close(fd), 0);

  // A source whose stream is empty gives an empty write: the release makes it current.
  ASSERT_EQ(writer_->Modify(kTamsk, {clear, add}), 0);
  const platform::Descriptor emptied = OpenEmptied(*writer_);
  EXPECT_EQ(other_->OpenStream(kTamsk, "Login Script", directory::kStreamModeRead, handle),
            directory::kNoSuchValue);
  EXPECT_EQ(writer_->Descriptors().Close(emptied), 0);
  EXPECT_EQ(CopiedBy(*other_), "");
}

TEST_F(StreamAtomicityTest, AnEmptiedStreamBecomesEmptyWhenItsDescriptorIsReleased) {
  platform::Descriptor fd = OpenEmptied(*writer_);
  EXPECT_EQ(Content(*other_), kOld);
  EXPECT_EQ(writer_->Descriptors().Close(fd), 0);
  EXPECT_EQ(Content(*other_), "");

  ASSERT_EQ(StoreAdmin(*other_).PutStream(kTamsk, "Login Script", kOld), 0);
  fd = OpenEmptied(*writer_);
  EXPECT_EQ(Content(*other_), kOld);
  writer_.reset();
  EXPECT_EQ(Content(*other_), "");

  // The end of a run (the client library's sync when its context goes) makes it current
  // too, before the run reports.
  ASSERT_EQ(StoreAdmin(*other_).PutStream(kTamsk, "Login Script", kOld), 0);
  ASSERT_EQ(Store::Open(files, path_, writer_), 0);
  fd = OpenEmptied(*writer_);
  EXPECT_EQ(Content(*other_), kOld);
  EXPECT_EQ(writer_->Sync(), 0);
  EXPECT_EQ(Content(*other_), "");
  writer_.reset();
  // Nothing staged is left behind.
  EXPECT_EQ(Snapshot(StreamFolderOf(path_)).size(), 1u);
}

// A writer killed before its write completes leaves the old content, and its staged file
// goes at the next open; the staged file of a writer that is still at work stays.
TEST_F(StreamAtomicityTest, AWriterKilledHalfWayLeavesTheOldContent) {
  const pid_t child = ::fork();
  if (child == 0) {
    std::unique_ptr<Store> store;
    if (Store::Open(files, path_, store) != 0) ::_exit(2);
    directory::StreamHandle handle = -1;
    if (store->OpenStream(kTamsk, "Login Script", directory::kStreamModeWrite, handle) != 0)
      ::_exit(3);
    if (store->Descriptors().ChangeSize(handle, 0) != 0) ::_exit(4);
    if (::write(static_cast<int>(handle), "half", 4) != 4) ::_exit(5);
    ::_exit(0);  // as if killed: nothing runs after this
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Content(*other_), kOld);
  EXPECT_EQ(Snapshot(StreamFolderOf(path_)).size(), 2u);  // the stream and the dead staging

  const platform::Descriptor working = OpenEmptied(*writer_);
  std::unique_ptr<Store> later;
  ASSERT_EQ(Store::Open(files, path_, later), 0);         // cleans up the dead one only
  EXPECT_EQ(Snapshot(StreamFolderOf(path_)).size(), 2u);  // the stream and the live staging
  ASSERT_EQ(writer_->Descriptors().Write(working, "new", 3), 3);
  EXPECT_EQ(Content(*later), "new");
}

// A write that fails part way (a full disk), a size change that fails, or a sync that fails
// throws the staged copy away: neither the close nor the end of the connection makes what it
// holds the stream's, and the descriptor takes no further write that could.
struct FailedWriteCase {
  const char* label;
  // Set up on the writer's file system once its stream is open, before the size change.
  std::function<void(fakes::FaultyFileSystem&)> arrange;
  std::int32_t sizeChange;  // what the size change gives
};

void PrintTo(const FailedWriteCase& c, std::ostream* out) { *out << c.label; }

class FailedStreamWriteTest : public StreamAtomicityTest,
                              public testing::WithParamInterface<FailedWriteCase> {};

TEST_P(FailedStreamWriteTest, NeverBecomesTheStreamsContent) {
  const FailedWriteCase& c = GetParam();
  fakes::FaultyFileSystem faulty(files);
  std::unique_ptr<Store> failing;
  ASSERT_EQ(Store::Open(faulty, path_, failing), 0);
  directory::StreamHandle handle = -1;
  ASSERT_EQ(failing->OpenStream(kTamsk, "Login Script", directory::kStreamModeWrite, handle), 0);
  platform::FileDescriptors& fds = failing->Descriptors();
  const platform::Descriptor fd = fds.OpenOsfHandle(handle, platform::kOpenReadWriteTruncate);
  c.arrange(faulty);
  const std::string fresh(300000, 'a');

  EXPECT_EQ(fds.ChangeSize(fd, 0), c.sizeChange);
  EXPECT_EQ(fds.Write(fd, fresh.data(), static_cast<std::uint32_t>(fresh.size())), -1);
  // Nothing further on this descriptor can make a stream of what the failed call left.
  faulty.LimitWrites(1 << 30);
  EXPECT_EQ(fds.ChangeSize(fd, 0), -1);
  EXPECT_EQ(fds.Write(fd, "new", 3), -1);
  EXPECT_EQ(Content(*other_), kOld);
  EXPECT_EQ(fds.Close(fd), 0);
  EXPECT_EQ(Content(*other_), kOld);
  failing.reset();
  EXPECT_EQ(Content(*other_), kOld);
  // The staged copy is gone: only the stream's own file is left.
  EXPECT_EQ(Snapshot(StreamFolderOf(path_)), (std::map<std::string, std::string>{{"1", kOld}}));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FailedStreamWriteTest,
    testing::Values(
        FailedWriteCase{"disk_fills_part_way_through_the_write",
                        [](fakes::FaultyFileSystem& f) { f.LimitWrites(100000); }, 0},
        FailedWriteCase{"size_change_fails",
                        [](fakes::FaultyFileSystem& f) { f.faults.FailCall("Resize", 1, 1); }, -1},
        FailedWriteCase{"sync_before_the_rename_fails",
                        [](fakes::FaultyFileSystem& f) { f.faults.FailCall("SyncFile", 1, 1); },
                        0}),
    [](const testing::TestParamInfo<FailedWriteCase>& info) {
      return std::string(info.param.label);
    });

// Success! promises the bytes are on disk: the stream's data is synced before its name
// moves, and the folder before the commit.
TEST_F(StreamAtomicityTest, TheDataIsSyncedBeforeTheCommitThatMakesItCurrent) {
  std::vector<std::string> steps;
  writer_->SetDurabilityRecorder([&](std::string_view step) { steps.emplace_back(step); });
  const platform::Descriptor fd = OpenEmptied(*writer_);
  EXPECT_TRUE(steps.empty());  // emptying makes nothing current
  ASSERT_EQ(writer_->Descriptors().Write(fd, "new", 3), 3);
  EXPECT_EQ(steps,
            (std::vector<std::string>{"sync stream", "begin", "rename", "sync folder", "commit"}));
}

}  // namespace
}  // namespace dsvalcpy::store
