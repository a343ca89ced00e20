// The stream folder works through the file system it is given: each change it makes to its
// folder and files is one call there, in the order that keeps a stream whole through a
// crash (the bytes synced before the name, the folder synced after it).

#include "store/stream_folder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/posix/posix_file_system.h"
#include "tests/fakes/recording_file_system.h"
#include "tests/support/store_test_support.h"
#include "tests/support/temp_folder.h"

namespace dsvalcpy::store {
namespace {

using testing_store::Snapshot;
using testing_store::TempFolder;

TEST(StreamFolderTest, EveryChangeIsACallOfItsFileSystemInTheOrderThatKeepsAStreamWhole) {
  TempFolder folder;
  platform::posix::PosixFileSystem real;
  fakes::RecordingFileSystem files(real, folder.path());
  StreamFolder streams(files, folder / "s");

  ASSERT_TRUE(streams.CreateEmpty(17));
  EXPECT_TRUE(streams.IsUnwritten(17));
  ASSERT_TRUE(streams.Replace(17, "new"));
  EXPECT_FALSE(streams.IsUnwritten(17));
  std::string bytes;
  ASSERT_TRUE(streams.ReadAll(17, bytes));
  EXPECT_EQ(bytes, "new");

  // New content staged beside the stream's file, locked while it is open, then made current.
  platform::File current = streams.Open(17, false);
  ASSERT_TRUE(current.IsOpen());
  std::string staged;
  platform::File copy = streams.Stage(17, current, staged);
  ASSERT_TRUE(copy.IsOpen());
  EXPECT_TRUE(streams.IsHeld(staged));
  ASSERT_TRUE(files.WriteAt(copy, 3, "er").ok());
  ASSERT_TRUE(streams.MakeCurrent(staged, 17));
  ASSERT_TRUE(streams.SyncFolder());
  EXPECT_TRUE(copy.Close());
  EXPECT_FALSE(streams.IsHeld(staged));
  EXPECT_EQ(Snapshot(folder / "s"), (std::map<std::string, std::string>{{"17", "newer"}}));

  streams.Remove(17);
  EXPECT_TRUE(Snapshot(folder / "s").empty());

  EXPECT_EQ(files.Log(), (std::vector<std::string>{
                             "make folder s 700",
                             "remove s/17: missing",
                             "remove s/17.unwritten: missing",
                             "create s/17.unwritten",
                             "create s/17",
                             "remove s/17.new: missing",
                             "create s/17.new",
                             "write s/17.new @0 3",
                             "sync s/17.new",
                             "rename s/17.new s/17",
                             "remove s/17.unwritten",
                             "create s/" + staged,
                             "write s/" + staged + " @0 3",
                             "write s/" + staged + " @3 2",
                             "rename s/" + staged + " s/17",
                             "sync folder s",
                             "remove s/17",
                             "remove s/17.unwritten: missing",
                         }));
}

// A stream not yet written has a writer at work while the folder object that made it holds
// its marker, or while some writer holds a staged copy of it; with neither, the writer is
// gone for good.
TEST(StreamFolderTest, ANotYetWrittenStreamsWriterIsAtWorkWhileItHoldsALock) {
  TempFolder folder;
  platform::posix::PosixFileSystem files;
  StreamFolder other(files, folder / "s");
  {
    StreamFolder maker(files, folder / "s");
    ASSERT_TRUE(maker.CreateEmpty(17));
    ASSERT_EQ(other.Attach(), StreamFolder::Check::kSafe);
    EXPECT_EQ(maker.WritingOf(17), StreamFolder::Writing::kAtWork);
    EXPECT_EQ(other.WritingOf(17), StreamFolder::Writing::kAtWork);
  }
  EXPECT_EQ(other.WritingOf(17), StreamFolder::Writing::kGone);

  platform::File current = other.Open(17, false);
  std::string staged;
  platform::File copy = other.Stage(17, current, staged);
  ASSERT_TRUE(copy.IsOpen());
  EXPECT_EQ(other.WritingOf(17), StreamFolder::Writing::kAtWork);
  ASSERT_TRUE(other.MakeCurrent(staged, 17));
  ASSERT_TRUE(other.MarkWritten(17));
  EXPECT_EQ(other.WritingOf(17), StreamFolder::Writing::kWritten);
  EXPECT_TRUE(copy.Close());
  EXPECT_EQ(other.WritingOf(17), StreamFolder::Writing::kWritten);
}

}  // namespace
}  // namespace dsvalcpy::store
