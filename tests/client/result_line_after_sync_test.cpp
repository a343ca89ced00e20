// When the run's line leaves the process, measured against the sync that makes the run's
// changes durable: over the real client library and a tree in memory, with an output that
// hands bytes on as a terminal's line-buffered standard output does (at each line end) or as
// a file's or a pipe's does (at a flush), and a tree whose sync works or fails.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "client/syntax_ids.h"
#include "client/tree_client_library.h"
#include "directory/run_platform.h"
#include "platform/posix/posix_memory_pages.h"
#include "store/store_result_codes.h"
#include "sync/run_sync.h"
#include "tests/fakes/fake_clock.h"
#include "tests/support/memory_tree.h"

namespace dsvalcpy::client {
namespace {

using directory::kSuccess;
using Events = std::vector<std::string>;

// Standard output as the operating system gets it: each event is the bytes that left the
// process at once. Line-buffered, a line leaves at its line end; fully buffered, at a flush.
class LeavingOutput final : public platform::Output {
 public:
  LeavingOutput(Events& events, bool lineBuffered) : events_(events), lineBuffered_(lineBuffered) {}
  void Write(std::string_view text) override {
    pending_.append(text);
    if (!lineBuffered_) return;
    for (std::size_t end = pending_.find('\n'); end != std::string::npos;
         end = pending_.find('\n')) {
      events_.push_back("out: " + pending_.substr(0, end + 1));
      pending_.erase(0, end + 1);
    }
  }
  void Flush() override {
    if (!pending_.empty()) events_.push_back("out: " + pending_);
    pending_.clear();
  }

 private:
  Events& events_;
  bool lineBuffered_;
  std::string pending_;
};

// A tree in memory whose sync is noted among the events and gives the result it is told.
class SyncNotingTree final : public MemoryTree {
 public:
  SyncNotingTree(Events& events, ResultCode result) : events_(events), result_(result) {}
  ResultCode Sync() override {
    events_.push_back("sync");
    return result_;
  }

 private:
  Events& events_;
  ResultCode result_;
};

struct LineCase {
  const char* label;
  bool lineBuffered;
  const char* source;
  ResultCode syncResult;
  Events events;
  int status;
};

void PrintTo(const LineCase& c, std::ostream* out) { *out << c.label; }

class ResultLineAfterSyncTest : public testing::TestWithParam<LineCase> {};

TEST_P(ResultLineAfterSyncTest, TheLineLeavesAfterTheSyncAndSaysWhetherItWorked) {
  const LineCase& c = GetParam();
  Events events;
  auto owned = std::make_unique<SyncNotingTree>(events, c.syncResult);
  ASSERT_EQ(owned->AddObject("CN=Tamsk.OU=OU.O=O", "User"), kSuccess);
  ASSERT_EQ(owned->AddObject("CN=Velder.OU=OU.O=O", "User"), kSuccess);
  ASSERT_EQ(owned->Modify("CN=Tamsk.OU=OU.O=O",
                          {{directory::kChangeAddValue, "Title", kSyntaxCaseIgnoreString, "Lead"}}),
            kSuccess);
  TreeClientLibrary library([&owned](std::unique_ptr<Tree>& opened) {
    opened = std::move(owned);
    return kSuccess;
  });
  fakes::FakeClock clock;
  LeavingOutput output(events, c.lineBuffered);
  platform::posix::PosixMemoryPages pages;
  const directory::RunPlatform platform{{library.Descriptors(), clock, output, pages}, library};
  sync::SyncRequest request;
  std::strcpy(request.sourceName, c.source);
  std::strcpy(request.destinationName, ".Velder.OU.O");
  std::strcpy(request.attributeName, "Title");

  EXPECT_EQ(sync::RunSync(platform, request), c.status);
  EXPECT_EQ(events, c.events);
}

const char kSuccessLine[] = "out: Success! Synchronized: .Tamsk.OU.O \"Title\" -> .Velder.OU.O\n";
const char kSyncFailedLine[] = "out: Error! .Velder.OU.O -NWDSReleaseContext returned -809.\n";

INSTANTIATE_TEST_SUITE_P(
    Outputs, ResultLineAfterSyncTest,
    testing::Values(
        LineCase{"TerminalSynced", true, ".Tamsk.OU.O", kSuccess, {"sync", kSuccessLine}, 0},
        LineCase{"FileSynced", false, ".Tamsk.OU.O", kSuccess, {"sync", kSuccessLine}, 0},
        // The changes may not be on disk: no success, the failed call's line instead.
        LineCase{"TerminalSyncFailed",
                 true,
                 ".Tamsk.OU.O",
                 store::kStoreFailure,
                 {"sync", kSyncFailedLine},
                 1},
        LineCase{"FileSyncFailed",
                 false,
                 ".Tamsk.OU.O",
                 store::kStoreFailure,
                 {"sync", kSyncFailedLine},
                 1},
        // A run that failed already keeps its own line, and only that one.
        LineCase{"TerminalRunFailedAndSyncFailed",
                 true,
                 ".Nobody.OU.O",
                 store::kStoreFailure,
                 {"sync", "out: Error! .Nobody.OU.O -NWDSReadObjectInfo returned -601.\n"},
                 1}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace dsvalcpy::client
