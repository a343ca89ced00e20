// A source stream that cannot be read stops the run before the destination is cleared: a
// stream file the user may not open, and a stream left not yet written by a writer that is
// gone (killed), are reported at once as damaged (-724), with no wait; a stream whose writer
// is still at work is waited for, as for a replica that has not caught up, and the clear
// comes only after its write. Either way the damage of one source never spreads to the
// copies made from it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "client/syntax_ids.h"
#include "platform/posix/posix_file_system.h"
#include "store/store.h"
#include "store/store_admin.h"
#include "store/store_location.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/faulty_file_system.h"
#include "tests/fault/in_process_run.h"
#include "tests/support/e2e_support.h"
#include "tests/support/process.h"

namespace dsvalcpy::testing_fault {
namespace {

using testing_e2e::TestStore;

constexpr const char* kSource = ".CN=Src.O=O";
constexpr const char* kDestination = ".CN=Dst.O=O";
constexpr const char* kScript = "Login Script";
const std::string kOld = "Old\r\n";
const std::string kFresh = "The script the writer gives\r\n";

// A process clock whose waits take no time: each sleep moves it on at once, after doing what
// the test gives it to do meanwhile (once, at the first sleep).
class ClockThatActsWhileWaiting final : public platform::ProcessClock {
 public:
  explicit ClockThatActsWhileWaiting(std::function<void()> meanwhile)
      : meanwhile_(std::move(meanwhile)) {}
  std::int32_t ElapsedMilliseconds() override { return now_; }
  void Sleep(std::int32_t milliseconds) override {
    sleeps_.push_back(milliseconds);
    now_ += milliseconds;
    if (meanwhile_) std::exchange(meanwhile_, nullptr)();
  }
  const std::vector<std::int32_t>& Sleeps() const { return sleeps_; }

 private:
  std::function<void()> meanwhile_;
  std::int32_t now_ = 0;
  std::vector<std::int32_t> sleeps_;
};

class UnreadableSource : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_e2e::WriteFile(store_.folder() + "/source.bin", "Source\r\n");
    testing_e2e::WriteFile(store_.folder() + "/old.bin", kOld);
    store_.Make({R"({"objects": [{"name": "O=O", "class": "Organization"},
      {"name": "CN=Src.O=O", "class": "User",
       "attributes": {"Login Script": [{"stream": {"file": "source.bin"}}]}},
      {"name": "CN=Dst.O=O", "class": "User",
       "attributes": {"Login Script": [{"stream": {"file": "old.bin"}}]}}]})"});
  }

  // The source's stream made anew by `writer`, as a run does it: cleared, then added, and
  // not yet written.
  void AddUnwrittenSource(store::Store& writer) {
    const client::Change clear{directory::kChangeRemoveAttribute, kScript, 0, {}};
    const client::Change add{directory::kChangeAddValue, kScript, client::kSyntaxStream, ""};
    ASSERT_EQ(writer.Modify(kSource, {clear}), 0);
    ASSERT_EQ(writer.Modify(kSource, {clear, add}), 0);
  }

  std::string DestinationScript() {
    std::unique_ptr<store::Store> store;
    EXPECT_EQ(store::Store::Open(files_, store_.path(), store), 0);
    std::string bytes;
    if (!store) return bytes;
    const directory::ResultCode code =
        store::StoreAdmin(*store).GetStream(kDestination, kScript, bytes);
    return code == 0 ? bytes : "<code " + std::to_string(code) + ">";
  }

  // The stream folder's files and their sizes: the destination's stream is the one it was
  // when nothing new was made there.
  std::map<std::string, std::uintmax_t> StreamFiles() const {
    std::map<std::string, std::uintmax_t> files;
    for (const auto& entry :
         std::filesystem::directory_iterator(store::StreamFolderOf(store_.path()))) {
      files[entry.path().filename().string()] = entry.file_size();
    }
    return files;
  }

  RunEnd Run(platform::FileSystem& files, platform::ProcessClock& clock) {
    return RunInProcess(files, clock, store_.path(), kSource, kDestination, kScript);
  }

  platform::posix::PosixFileSystem files_;
  TestStore store_;
};

TEST_F(UnreadableSource, AStreamFileThatCannotBeOpenedIsRefusedByTheRead) {
  fakes::FaultyFileSystem files(files_);
  files.RefuseOpening("1");  // the source's stream, the first the load made
  fakes::FakeClock clock;
  const auto before = StreamFiles();

  const RunEnd end = Run(files, clock);

  EXPECT_EQ(end.out, std::string("Error! ") + kSource + " -NWDSRead returned -724.\n");
  EXPECT_EQ(end.status, 1);
  EXPECT_TRUE(clock.Sleeps().empty());
  EXPECT_EQ(StreamFiles(), before);
  EXPECT_EQ(DestinationScript(), kOld);
}

// The writer's connection ends without writing (it is gone as a killed writer is): nobody
// will ever give the source's new stream its content.
TEST_F(UnreadableSource, AStreamWhoseWriterIsGoneIsReportedAtOnce) {
  {
    std::unique_ptr<store::Store> writer;
    ASSERT_EQ(store::Store::Open(files_, store_.path(), writer), 0);
    ASSERT_NO_FATAL_FAILURE(AddUnwrittenSource(*writer));
  }
  fakes::FakeClock clock;
  const auto before = StreamFiles();

  const RunEnd end = Run(files_, clock);

  EXPECT_EQ(end.out, std::string("Error! ") + kSource + " -NWDSOpenStream returned -724.\n");
  EXPECT_EQ(end.status, 1);
  EXPECT_TRUE(clock.Sleeps().empty()) << "waited for a writer that is gone";
  EXPECT_EQ(StreamFiles(), before);
  EXPECT_EQ(DestinationScript(), kOld);
}

// The writer is at work (its connection holds the new stream) when the run starts, and
// writes while the run waits: the destination is not touched before that write, and then
// gets its content.
TEST_F(UnreadableSource, AStreamWhoseWriterIsAtWorkIsWaitedForBeforeTheClear) {
  std::unique_ptr<store::Store> writer;
  ASSERT_EQ(store::Store::Open(files_, store_.path(), writer), 0);
  ASSERT_NO_FATAL_FAILURE(AddUnwrittenSource(*writer));
  std::string destinationWhileWaiting;
  ClockThatActsWhileWaiting clock([&] {
    destinationWhileWaiting = DestinationScript();
    directory::StreamHandle handle = -1;
    ASSERT_EQ(writer->OpenStream(kSource, kScript, directory::kStreamModeWrite, handle), 0);
    platform::FileDescriptors& fds = writer->Descriptors();
    const platform::Descriptor fd = fds.OpenOsfHandle(handle, platform::kOpenReadWriteTruncate);
    ASSERT_EQ(fds.ChangeSize(fd, 0), 0);
    ASSERT_EQ(fds.Write(fd, kFresh.data(), static_cast<std::uint32_t>(kFresh.size())),
              static_cast<std::int32_t>(kFresh.size()));
  });

  const RunEnd end = Run(files_, clock);

  EXPECT_EQ(end.out, std::string("Success! Synchronized: ") + kSource + " \"Login Script\" -> " +
                         kDestination + "\n");
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(clock.Sleeps(), std::vector<std::int32_t>{2000});
  EXPECT_EQ(destinationWhileWaiting, kOld) << "the destination was cleared before the wait";
  EXPECT_EQ(DestinationScript(), kFresh);
}

// The built command, after a writer process was killed between its add and its write.
TEST_F(UnreadableSource, TheCommandReportsAKilledWritersStreamAndChangesNothing) {
  const pid_t child = ::fork();
  if (child == 0) {
    std::unique_ptr<store::Store> writer;
    if (store::Store::Open(files_, store_.path(), writer) != 0) ::_exit(2);
    AddUnwrittenSource(*writer);
    ::_exit(HasFailure() ? 3 : 0);  // as if killed: nothing runs after this
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  // What the killed writer left that no stream owns (the source's old file, which goes only
  // once a sync has made its removal durable) is cleaned up at the next open, the run's too.
  {
    std::unique_ptr<store::Store> opened;
    ASSERT_EQ(store::Store::Open(files_, store_.path(), opened), 0);
  }
  const auto before = StreamFiles();

  const testing_e2e::ProcessResult end = store_.Dsvalcpy({kSource, kDestination, kScript});

  EXPECT_EQ(end.out, std::string("Error! ") + kSource + " -NWDSOpenStream returned -724.\n");
  EXPECT_EQ(end.status, 1);
  EXPECT_EQ(StreamFiles(), before);
  EXPECT_EQ(DestinationScript(), kOld);
}

}  // namespace
}  // namespace dsvalcpy::testing_fault
