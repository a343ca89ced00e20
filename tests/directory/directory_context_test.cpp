/*
 * Checks how a directory context is opened and released, using a fake client library that logs its
 * calls as text and knows which buffers, contexts and tables are still held. The tests open the
 * context, make a chosen call fail, and compare the log and the printed text with what is
 * expected. Two release orders are pinned: a fully opened context gives its buffers back oldest
 * first, while a set-up that fails part way undoes its steps newest first. Tests that look at the
 * release alone clear the log after opening.
 */
#include "directory/directory_context.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "directory/guarded_calls.h"
#include "tests/fakes/fake_platform.h"

namespace dsvalcpy::directory {
namespace {

using Calls = std::vector<std::string>;

// The calls made before the first buffer is asked for. Their order matters: the locale's two
// numbers go into the tables, and only then is a context created.
const Calls kStart = {"NWCallsInit(null, null)", "NWQueryLocale()", "NWInitUnicodeTables(49, 850)",
                      "NWDSCreateContextHandle()"};
const char kAlloc[] = "NWDSAllocBuf(64512)";

Calls Concat(Calls calls, const Calls& more) {
  calls.insert(calls.end(), more.begin(), more.end());
  return calls;
}

class DirectoryContextTest : public ::testing::Test {
 protected:
  // A workstation locale whose two numbers differ, so that their order shows.
  void SetUp() override { fake.client.SetLocale(49, 850); }

  // gtest builds a new fixture for each test, so handle numbers start again at 1 and the literal
  // handles in the expected calls hold.
  fakes::FakePlatform fake;
  DirectoryContext context;
};

TEST_F(DirectoryContextTest, OpensSilentlyWithThreeBuffers) {
  ASSERT_EQ(OpenDirectoryContext(fake.platform, "Tamsk", context), 0);
  EXPECT_EQ(fake.output.Text(), "");
  EXPECT_EQ(fake.client.Calls(), Concat(kStart, {kAlloc, kAlloc, kAlloc}));
  EXPECT_EQ(context.contextHandle, 1u);
  // The numbers show the order of allocation: request, reply, change. The release lists below name
  // the buffers by them.
  EXPECT_EQ(context.readRequestBuffer.get(), 1u);
  EXPECT_EQ(context.readReplyBuffer.get(), 2u);
  EXPECT_EQ(context.changeBuffer.get(), 3u);
}

TEST_F(DirectoryContextTest, ReleasesBuffersInOrderThenContextThenTables) {
  ASSERT_EQ(OpenDirectoryContext(fake.platform, "Tamsk", context), 0);
  fake.log.Clear();
  EXPECT_EQ(ReleaseDirectoryContext(fake.platform, context), kSuccess);
  EXPECT_EQ(fake.client.Calls(),
            (Calls{"NWDSReleaseBuf(1)", "NWDSReleaseBuf(2)", "NWDSReleaseBuf(3)",
                   "NWDSReleaseContext(1)", "NWReleaseUnicodeTables()"}));
  EXPECT_EQ(fake.output.Text(), "");
  EXPECT_TRUE(fake.client.HeldBuffers().empty());
  EXPECT_TRUE(fake.client.OpenContexts().empty());
  EXPECT_FALSE(fake.client.TablesLoaded());
}

// Every release is made whatever the ones before gave; only the context's is handed back,
// the release where the library makes the run's changes durable.
TEST_F(DirectoryContextTest, ReleaseGoesOnPastFailuresAndGivesTheContextReleasesResult) {
  ASSERT_EQ(OpenDirectoryContext(fake.platform, "Tamsk", context), 0);
  // The buffers and the tables fail with -650 and the context with -809, so the returned code
  // shows whose result came through.
  for (const char* release : {"NWDSReleaseBuf", "NWReleaseUnicodeTables"}) {
    fake.client.faults.FailFrom(release, 1, -650);
  }
  fake.client.faults.FailCall("NWDSReleaseContext", 1, -809);
  fake.log.Clear();
  EXPECT_EQ(ReleaseDirectoryContext(fake.platform, context), -809);
  EXPECT_EQ(fake.client.Calls(),
            (Calls{"NWDSReleaseBuf(1)", "NWDSReleaseBuf(2)", "NWDSReleaseBuf(3)",
                   "NWDSReleaseContext(1)", "NWReleaseUnicodeTables()"}));
  EXPECT_EQ(fake.output.Text(), "");
}

// One set-up step that fails: the `nth` call of `failingCall`, counted from 1, gives `code`.
// `calls` is the whole log, from the first set-up call to the last release, since the test does
// not clear it.
struct SetUpFailure {
  const char* label;
  const char* failingCall;
  int nth;
  ResultCode code;
  const char* line;
  Calls calls;
};

void PrintTo(const SetUpFailure& c, std::ostream* out) { *out << c.label; }

// WithParamInterface stands here and not TestWithParam, which would bring in ::testing::Test a
// second time beside the fixture's own.
class SetUpFailureTest : public DirectoryContextTest,
                         public ::testing::WithParamInterface<SetUpFailure> {};

TEST_P(SetUpFailureTest, PrintsItsLineAndReleasesWhatItHeldNewestFirst) {
  const SetUpFailure& c = GetParam();
  fake.client.faults.FailCall(c.failingCall, c.nth, c.code);
  EXPECT_EQ(OpenDirectoryContext(fake.platform, "Tamsk", context), 1);
  EXPECT_EQ(fake.output.Text(), c.line);
  // The failed call is logged but yields nothing to release: when the third allocation fails,
  // three allocations are followed by the release of buffers 2 and 1, then of the context and the
  // tables.
  EXPECT_EQ(fake.client.Calls(), c.calls);
  EXPECT_TRUE(fake.client.HeldBuffers().empty());
  EXPECT_TRUE(fake.client.OpenContexts().empty());
  EXPECT_FALSE(fake.client.TablesLoaded());
  EXPECT_FALSE(context.readRequestBuffer.held());
  EXPECT_FALSE(context.readReplyBuffer.held());
  EXPECT_FALSE(context.changeBuffer.held());
}

// The form of the code depends on the step: -601 from NWCallsInit is printed as the 32-bit
// hexadecimal FFFFFDA7, -650 from an allocation in decimal, and a failed context handle prints no
// code.
INSTANTIATE_TEST_SUITE_P(
    Steps, SetUpFailureTest,
    ::testing::Values(
        SetUpFailure{"ClientStart",
                     "NWCallsInit",
                     1,
                     -601,
                     "\nNWCallsInit returned FFFFFDA7",
                     {"NWCallsInit(null, null)"}},
        SetUpFailure{
            "UnicodeTables",
            "NWInitUnicodeTables",
            1,
            -650,
            "\nNWInitUnicodeTables error FFFFFD76 \n",
            {"NWCallsInit(null, null)", "NWQueryLocale()", "NWInitUnicodeTables(49, 850)"}},
        SetUpFailure{"ContextHandle", "NWDSCreateContextHandle", 1, -650,
                     "\nNWDSCreateContextHandle failed",
                     Concat(kStart, {"NWReleaseUnicodeTables()"})},
        SetUpFailure{"RequestBuffer", "NWDSAllocBuf", 1, -650,
                     "Error! Tamsk -NWDSAllocBuf returned -650.\n",
                     Concat(kStart, {kAlloc, "NWDSReleaseContext(1)", "NWReleaseUnicodeTables()"})},
        SetUpFailure{"ReplyBuffer", "NWDSAllocBuf", 2, -650,
                     "Error! Tamsk -NWDSAllocBuf returned -650.\n",
                     Concat(kStart, {kAlloc, kAlloc, "NWDSReleaseBuf(1)", "NWDSReleaseContext(1)",
                                     "NWReleaseUnicodeTables()"})},
        SetUpFailure{
            "ChangeBuffer", "NWDSAllocBuf", 3, -650, "Error! Tamsk -NWDSAllocBuf returned -650.\n",
            Concat(kStart, {kAlloc, kAlloc, kAlloc, "NWDSReleaseBuf(2)", "NWDSReleaseBuf(1)",
                            "NWDSReleaseContext(1)", "NWReleaseUnicodeTables()"})}),
    [](const ::testing::TestParamInfo<SetUpFailure>& info) { return info.param.label; });

// The locale query's result carries no meaning: set-up goes on with whatever the record
// holds, here the values it was made with.
TEST_F(DirectoryContextTest, FailedLocaleQueryIsNotLookedAt) {
  // When the query fails, the 49 and 850 from SetUp do not reach the record, so the tables are
  // asked for with 0 and 0.
  fake.client.faults.FailCall("NWQueryLocale", 1, -650);
  ASSERT_EQ(OpenDirectoryContext(fake.platform, "Tamsk", context), 0);
  EXPECT_EQ(fake.output.Text(), "");
  EXPECT_EQ(fake.client.CallsNamed("NWInitUnicodeTables").at(0).Text(),
            "NWInitUnicodeTables(0, 0)");
}

struct InitFailure {
  const char* label;
  // A pointer to member, so that one test body can fail the initialisation of whichever buffer the
  // case picks.
  HeldBuffer DirectoryContext::*buffer;
  std::uint32_t operation;
  Calls release;  // what ReleaseDirectoryContext then releases
};

void PrintTo(const InitFailure& c, std::ostream* out) { *out << c.label; }

class ReleaseAfterInitFailureTest : public DirectoryContextTest,
                                    public ::testing::WithParamInterface<InitFailure> {};

TEST_P(ReleaseAfterInitFailureTest, SkipsTheBufferThatInitBufReleased) {
  const InitFailure& c = GetParam();
  ASSERT_EQ(OpenDirectoryContext(fake.platform, "Tamsk", context), 0);
  fake.client.faults.FailNext("NWDSInitBuf", -650);
  HeldBuffer& buffer = context.*c.buffer;
  const BufferHandle handle = buffer.get();
  ASSERT_EQ(GuardedInitBuf(fake.platform, buffer, context.contextHandle, c.operation, "Velder"), 1);
  // Clearing drops the release that GuardedInitBuf made itself. Two releases then remain for three
  // buffers, and as none is left held, the third can only have gone in the failed initialisation.
  fake.log.Clear();
  EXPECT_EQ(ReleaseDirectoryContext(fake.platform, context), kSuccess);
  EXPECT_EQ(fake.output.Text(), "Error! Velder -NWDSInitBuf returned -650.\n");
  EXPECT_EQ(fake.client.Calls(), c.release);
  EXPECT_TRUE(fake.client.HeldBuffers().empty());
  EXPECT_EQ(fake.client.CallsNamed("NWDSReleaseBuf").size(), 2u);
  EXPECT_NE(handle, 0u);
}

// Change is buffer 3, which leaves 1 and 2 to release; Request is buffer 1, which leaves 2 and 3.
INSTANTIATE_TEST_SUITE_P(
    Buffers, ReleaseAfterInitFailureTest,
    ::testing::Values(InitFailure{"Change",
                                  &DirectoryContext::changeBuffer,
                                  kBufferOperationModifyEntry,
                                  {"NWDSReleaseBuf(1)", "NWDSReleaseBuf(2)",
                                   "NWDSReleaseContext(1)", "NWReleaseUnicodeTables()"}},
                      InitFailure{"Request",
                                  &DirectoryContext::readRequestBuffer,
                                  kBufferOperationRead,
                                  {"NWDSReleaseBuf(2)", "NWDSReleaseBuf(3)",
                                   "NWDSReleaseContext(1)", "NWReleaseUnicodeTables()"}}),
    [](const ::testing::TestParamInfo<InitFailure>& info) { return info.param.label; });

}  // namespace
}  // namespace dsvalcpy::directory
