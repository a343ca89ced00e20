// A run whose stream write fails part way (a full disk, a file-size limit) reports the write
// and leaves the destination's new stream as the store's rules leave a stream whose write
// never completed: not yet written, empty, with its marker, and no staged copy left behind.
// Never a prefix of the source's content, which a later run would copy onward as if whole: a
// run copying it onward is told at once that it is damaged, and changes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "platform/posix/posix_file_system.h"
#include "store/store_location.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/faulty_file_system.h"
#include "tests/fault/in_process_run.h"
#include "tests/support/e2e_support.h"
#include "tests/support/process.h"

namespace dsvalcpy::testing_fault {
namespace {

using testing_e2e::TestStore;
using testing_e2e::WriteFile;

constexpr std::size_t kScriptBytes = 2500000;
constexpr std::uint64_t kRoomBytes = 1 << 20;  // less than the script: the write fails in it
constexpr const char* kSource = ".CN=Src.O=O";
constexpr const char* kDestination = ".CN=Dst.O=O";
constexpr const char* kOnward = ".CN=Onward.O=O";
const std::string kFailedWrite = std::string("Error! ") + kDestination + " -write returned -1.\n";
const std::string kDamagedOnward =
    std::string("Error! ") + kDestination + " -NWDSOpenStream returned -724.\n";

class FailedStreamWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFile(store_.folder() + "/script.bin", std::string(kScriptBytes, 's'));
    WriteFile(store_.folder() + "/old.bin", "Old\r\n");
    store_.Make({R"({"objects": [{"name": "O=O", "class": "Organization"},
      {"name": "CN=Src.O=O", "class": "User",
       "attributes": {"Login Script": [{"stream": {"file": "script.bin"}}]}},
      {"name": "CN=Dst.O=O", "class": "User",
       "attributes": {"Login Script": [{"stream": {"file": "old.bin"}}]}},
      {"name": "CN=Onward.O=O", "class": "User",
       "attributes": {"Login Script": [{"stream": {"file": "old.bin"}}]}}]})"});
  }

  // The stream folder's files and their sizes.
  std::map<std::string, std::uintmax_t> StreamFiles() const {
    std::map<std::string, std::uintmax_t> files;
    for (const auto& entry :
         std::filesystem::directory_iterator(store::StreamFolderOf(store_.path()))) {
      files[entry.path().filename().string()] = entry.file_size();
    }
    return files;
  }

  // The source's stream (1) as it was; the destination's old stream (2) went with the clear,
  // and its new one (4) was added and never written; the onward object's (3) is untouched.
  const std::map<std::string, std::uintmax_t> kNeverWritten = {
      {"1", kScriptBytes}, {"3", 5}, {"4", 0}, {"4.unwritten", 0}};

  TestStore store_;
};

TEST_F(FailedStreamWrite, InProcessOnAFullDisk) {
  platform::posix::PosixFileSystem real;
  fakes::FaultyFileSystem files(real);
  files.LimitWrites(kRoomBytes);
  fakes::FakeClock clock;

  const RunEnd end =
      RunInProcess(files, clock, store_.path(), kSource, kDestination, "Login Script");

  EXPECT_EQ(end.out, kFailedWrite);
  EXPECT_EQ(end.status, 1);
  EXPECT_EQ(StreamFiles(), kNeverWritten);

  const RunEnd onward =
      RunInProcess(real, clock, store_.path(), kDestination, kOnward, "Login Script");
  EXPECT_EQ(onward.out, kDamagedOnward);
  EXPECT_EQ(onward.status, 1);
  EXPECT_TRUE(clock.Sleeps().empty()) << "waited for a writer that is gone";
  EXPECT_EQ(StreamFiles(), kNeverWritten);
}

TEST_F(FailedStreamWrite, ACommandWithAFileSizeLimit) {
  testing_e2e::ProcessOptions options;
  options.fileSizeLimit = kRoomBytes;
  testing_e2e::Process run(DSVALCPY_BINARY, {kSource, kDestination, "Login Script"},
                           {{"DSVALCPY_TREE", store_.path()}}, options);

  const testing_e2e::ProcessResult end = run.Finish();

  EXPECT_EQ(end.out, kFailedWrite);
  EXPECT_EQ(end.status, 1);
  EXPECT_EQ(StreamFiles(), kNeverWritten);

  const testing_e2e::ProcessResult onward =
      store_.Dsvalcpy({kDestination, kOnward, "Login Script"});
  EXPECT_EQ(onward.out, kDamagedOnward);
  EXPECT_EQ(onward.status, 1);
  EXPECT_EQ(StreamFiles(), kNeverWritten);
}

}  // namespace
}  // namespace dsvalcpy::testing_fault
