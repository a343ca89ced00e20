// Runs of the built dsvalcpy writing and reading one login script at the same time: once
// in an order the test forces, holding a write of its own open across a run, and once as
// a free-running race of a bounded number of rounds. A stream is never a mixture of two
// writes, and a reader never copies a write that was not complete.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "store/store.h"
#include "store/store_admin.h"
#include "tests/support/e2e_support.h"
#include "tests/support/process.h"

namespace dsvalcpy::testing_e2e {
namespace {

const std::string kLong(300000, 'a');
const std::string kShort(1000, 'b');
const std::string kOld = "Old\r\n";
constexpr const char* kDestination = ".CN=Dest.O=O";

std::string TreeFile(const std::string& folder) {
  WriteFile(folder + "/long.bin", kLong);
  WriteFile(folder + "/short.bin", kShort);
  WriteFile(folder + "/old.bin", kOld);
  auto object = [](const std::string& name, const std::string& file) {
    std::string attributes;
    if (!file.empty()) attributes = R"("Login Script": [{"stream": {"file": ")" + file + R"("}}])";
    return R"({"name": "CN=)" + name + R"(.O=O", "class": "User", "attributes": {)" + attributes +
           "}}";
  };
  return R"({"objects": [{"name": "O=O", "class": "Organization"}, )" + object("Long", "long.bin") +
         ", " + object("Short", "short.bin") + ", " + object("Dest", "old.bin") + ", " +
         object("Onward", "") + "]}";
}

std::string StreamOf(const std::string& path, const char* name) {
  platform::posix::PosixFileSystem files;
  std::unique_ptr<store::Store> store;
  EXPECT_EQ(store::Store::Open(files, path, store), 0);
  std::string bytes;
  if (!store) return bytes;
  const directory::ResultCode code =
      store::StoreAdmin(*store).GetStream(name, "Login Script", bytes);
  return code == 0 ? bytes : "<code " + std::to_string(code) + ">";
}

std::string Success(const char* source, const char* destination) {
  return std::string("Success! Synchronized: ") + source + " \"Login Script\" -> " + destination +
         "\n";
}

class StreamRace : public ::testing::Test {
 protected:
  void SetUp() override {
    store_.Make({TreeFile(store_.folder())});
    environment_ = {{"DSVALCPY_TREE", store_.path()}};
  }
  ProcessResult Run(const char* source, const char* destination) {
    return RunProgram(DSVALCPY_BINARY, {source, destination, "Login Script"}, environment_);
  }

  TestStore store_;
  std::map<std::string, std::string> environment_;
};

// The test holds a write of the destination open, emptied and not yet written, while runs
// copy the destination onward and write it; then it completes its own write.
TEST_F(StreamRace, ForcedInterleavingOfAWriteWithRunsThatReadAndWrite) {
  platform::posix::PosixFileSystem files;
  std::unique_ptr<store::Store> held;
  ASSERT_EQ(store::Store::Open(files, store_.path(), held), 0);
  platform::FileDescriptors& fds = held->Descriptors();
  directory::StreamHandle handle = -1;
  ASSERT_EQ(held->OpenStream(kDestination, "Login Script", directory::kStreamModeWrite, handle), 0);
  const platform::Descriptor fd = fds.OpenOsfHandle(handle, platform::kOpenReadWriteTruncate);
  ASSERT_EQ(fds.ChangeSize(fd, 0), 0);

  // Copied onward mid-write: the old content, not an empty stream.
  ProcessResult onward = Run(kDestination, ".CN=Onward.O=O");
  EXPECT_EQ(onward.out, Success(kDestination, ".CN=Onward.O=O"));
  EXPECT_EQ(onward.status, 0);
  EXPECT_EQ(StreamOf(store_.path(), ".CN=Onward.O=O"), kOld);

  // Another run writes the destination whole while the held write is still open.
  ProcessResult writer = Run(".CN=Long.O=O", kDestination);
  EXPECT_EQ(writer.status, 0);
  EXPECT_EQ(StreamOf(store_.path(), kDestination), kLong);

  // The held write finishes last: its content stands, whole, not laid over the run's.
  // The run's clear replaced the stream the held write was opened on, so its content has
  // no stream to become and the write fails rather than overwrite the run's.
  EXPECT_EQ(fds.Write(fd, kShort.data(), static_cast<std::uint32_t>(kShort.size())), -1);
  EXPECT_EQ(StreamOf(store_.path(), kDestination), kLong);
  held.reset();
  EXPECT_EQ(StreamOf(store_.path(), kDestination), kLong);
}

// Two writers of one destination and a reader copying it onward, all at once, for a
// bounded number of rounds: the destination holds the whole content of a writer that
// reported Success!, and the onward copy is content that was once complete (never none: a
// writer's clear goes with its add).
TEST_F(StreamRace, FreeRunningWritersAndAReaderNeverMixContents) {
  constexpr int kRounds = 8;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string before = StreamOf(store_.path(), kDestination);
    Process longWriter(DSVALCPY_BINARY, {".CN=Long.O=O", kDestination, "Login Script"},
                       environment_);
    Process shortWriter(DSVALCPY_BINARY, {".CN=Short.O=O", kDestination, "Login Script"},
                        environment_);
    Process reader(DSVALCPY_BINARY, {kDestination, ".CN=Onward.O=O", "Login Script"}, environment_);
    const ProcessResult longEnd = longWriter.Finish();
    const ProcessResult shortEnd = shortWriter.Finish();
    const ProcessResult readEnd = reader.Finish();
    // A writer whose stream the other's clear replaced before its write completed did not
    // synchronize the destination, and says so; the other did.
    const std::string lost = std::string("Error! ") + kDestination + " -write returned -1.\n";
    for (const ProcessResult* end : {&longEnd, &shortEnd}) {
      if (end->status == 0) {
        EXPECT_EQ(end->out,
                  Success(end == &longEnd ? ".CN=Long.O=O" : ".CN=Short.O=O", kDestination));
      } else {
        EXPECT_EQ(end->out, lost);
        EXPECT_EQ(end->status, 1);
      }
    }
    EXPECT_TRUE(longEnd.status == 0 || shortEnd.status == 0);
    const std::string after = StreamOf(store_.path(), kDestination);
    EXPECT_TRUE((after == kLong && longEnd.status == 0) ||
                (after == kShort && shortEnd.status == 0))
        << "destination of " << after.size() << " bytes";
    if (readEnd.status == 0) {
      const std::string onward = StreamOf(store_.path(), ".CN=Onward.O=O");
      // Never an empty stream that nobody wrote: a reader of the destination's new stream
      // waits until one writer has given it content. Never none either: a writer's clear
      // and its add are one change, so a reader sees the old stream or the new.
      EXPECT_TRUE(onward == before || onward == kLong || onward == kShort)
          << "onward copy of " << onward.size() << " bytes";
    }
  }
}

}  // namespace
}  // namespace dsvalcpy::testing_e2e
