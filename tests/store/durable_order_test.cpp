// The order in which the store makes its stream files' changes durable, as the file-system
// seam sees it: a removed stream's file goes only after the log that holds the removal is
// synced (by the run that removed it, or by the clean-up of another open), and dstree's
// renamed content is synced into its folder. The power-cut explorer (tests/crash) checks
// what these orders keep; these tests name the calls.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/syntax_ids.h"
#include "platform/posix/posix_file_system.h"
#include "store/store.h"
#include "store/store_admin.h"
#include "tests/fakes/recording_file_system.h"
#include "tests/support/temp_folder.h"

namespace dsvalcpy::store {
namespace {

constexpr const char* kTamsk = ".CN=Tamsk.O=O";

class DurableOrderTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Store::Create(real_, path_, false), 0);
    std::unique_ptr<Store> store;
    ASSERT_EQ(Store::Open(real_, path_, store), 0);
    TreeContent content;
    content.objects = {{"O=O", "Organization", {}},
                       {"CN=Tamsk.O=O",
                        "User",
                        {{"Login Script", {{ContentValue::Kind::kStream, "One\r\n", 0}}}}}};
    std::string problem;
    ASSERT_EQ(StoreAdmin(*store).Load(content, problem), 0) << problem;
  }

  // The folder as the store resolves it, for the log's paths to be shown from it.
  std::string Top() const {
    std::string resolved;
    EXPECT_TRUE(platform::posix::PosixFileSystem().Resolve(folder_.path(), resolved).ok());
    return resolved;
  }

  platform::posix::PosixFileSystem real_;
  testing_store::TempFolder folder_;
  const std::string path_ = folder_ / "tree.db";
};

TEST_F(DurableOrderTest, ARemovedStreamsFileGoesAfterTheRunsLogSync) {
  fakes::RecordingFileSystem files(real_, Top());
  std::unique_ptr<Store> store;
  ASSERT_EQ(Store::Open(files, path_, store), 0);
  ASSERT_EQ(store->Modify(kTamsk, {{directory::kChangeRemoveAttribute, "Login Script", 0, {}}}), 0);
  // Committed, not yet on disk: the file the database named until then stays.
  EXPECT_EQ(files.Log(), std::vector<std::string>{});
  ASSERT_EQ(store->Sync(), 0);
  EXPECT_EQ(files.Log(), (std::vector<std::string>{"sync data tree.db-wal", "sync folder ",
                                                   "remove tree.db.streams/1",
                                                   "remove tree.db.streams/1.unwritten: missing"}));
}

// Another process has committed the removal of a stream and not yet synced it: the file it
// leaves, which no stream owns now, is removed by an open's clean-up only after that open
// has synced the log, and the log's name in its folder.
TEST_F(DurableOrderTest, TheCleanUpSyncsTheLogBeforeItRemovesTheFileOfARemovedStream) {
  std::unique_ptr<Store> running;
  ASSERT_EQ(Store::Open(real_, path_, running), 0);
  ASSERT_EQ(running->Modify(kTamsk, {{directory::kChangeRemoveAttribute, "Login Script", 0, {}}}),
            0);

  fakes::RecordingFileSystem files(real_, Top());
  std::unique_ptr<Store> opened;
  ASSERT_EQ(Store::Open(files, path_, opened), 0);
  EXPECT_EQ(files.Log(), (std::vector<std::string>{"sync data tree.db-wal", "sync folder ",
                                                   "remove tree.db.streams/1"}));
}

TEST_F(DurableOrderTest, StreamPutSyncsTheFolderAfterItsRename) {
  fakes::RecordingFileSystem files(real_, Top());
  std::unique_ptr<Store> store;
  ASSERT_EQ(Store::Open(files, path_, store), 0);
  ASSERT_EQ(StoreAdmin(*store).PutStream(kTamsk, "Login Script", "Two\r\n"), 0);
  EXPECT_EQ(files.Log(), (std::vector<std::string>{
                             "remove tree.db.streams/1.new: missing",
                             "create tree.db.streams/1.new",
                             "write tree.db.streams/1.new @0 5",
                             "sync tree.db.streams/1.new",
                             "rename tree.db.streams/1.new tree.db.streams/1",
                             "remove tree.db.streams/1.unwritten: missing",
                             "sync folder tree.db.streams",
                         }));
}

}  // namespace
}  // namespace dsvalcpy::store
