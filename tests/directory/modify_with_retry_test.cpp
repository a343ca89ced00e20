#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "directory/guarded_calls.h"
#include "directory/retry.h"
#include "tests/fakes/fake_platform.h"

namespace dsvalcpy::directory {
namespace {

struct RetryCase {
  const char* label;
  std::vector<std::int64_t> results;  // of the first modify calls; later ones succeed
  bool refusedThroughout;             // every call returns -601
  int calls;
  int waits;
  const char* output;
  int status;
};

void PrintTo(const RetryCase& c, std::ostream* out) { *out << c.label; }

class ModifyWithRetryTest : public ::testing::TestWithParam<RetryCase> {
 protected:
  void SetUp() override {
    fake.client.AddObject("Velder", "User");
    ASSERT_EQ(fake.client.NWDSCreateContextHandle(context), 0);
    ASSERT_EQ(fake.client.NWDSAllocBuf(kBufferSize, changes), 0);
    ASSERT_EQ(fake.client.NWDSInitBuf(context, kBufferOperationModifyEntry, changes), 0);
    ASSERT_EQ(fake.client.NWDSPutChange(context, changes, kChangeAddValue, "Title"), 0);
    ASSERT_EQ(fake.client.NWDSPutAttrVal(context, changes, 3, "Clerk"), 0);
    fake.log.Clear();
  }

  fakes::FakePlatform fake;
  ContextHandle context = 0;
  BufferHandle changes = 0;
};

TEST_P(ModifyWithRetryTest, RetriesOnlyWhileTheObjectIsMissing) {
  const RetryCase& c = GetParam();
  fake.client.faults.Results("NWDSModifyObject", c.results);
  if (c.refusedThroughout) fake.client.faults.FailFrom("NWDSModifyObject", 1, kNoSuchObject);

  EXPECT_EQ(ModifyWithRetry(fake.platform, context, changes, "Velder"), c.status);
  EXPECT_EQ(fake.output.Text(), c.output);

  // Every attempt sends the same buffer with a fresh iteration handle and no more to come,
  // and each refusal with -601 is followed by one wait of 2 seconds before the next.
  std::vector<std::string> expected;
  for (int call = 1; call <= c.calls; ++call) {
    expected.push_back("NWDSModifyObject(1, \"Velder\", -1, 0, 1)");
    if (call <= c.waits) expected.push_back("Sleep(2000)");
  }
  EXPECT_EQ(fake.log.Texts(), expected);
  EXPECT_EQ(fake.clock.Now(), 2000 * c.waits);
  EXPECT_EQ(fake.client.Values("Velder", "Title"),
            c.status == 0 ? std::vector<std::string>{"Clerk"} : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Results, ModifyWithRetryTest,
    ::testing::Values(RetryCase{"SuccessAtOnce", {}, false, 1, 0, "", 0},
                      RetryCase{"OtherCodeAtOnce",
                                {-650},
                                false,
                                1,
                                0,
                                "Error! Velder -NWDSModifyObject returned -650.\n",
                                1},
                      RetryCase{"MissingTwiceThenSuccess", {-601, -601}, false, 3, 2, "", 0},
                      RetryCase{"MissingThenOtherCode",
                                {-601, -602},
                                false,
                                2,
                                1,
                                "Error! Velder -NWDSModifyObject returned -602.\n",
                                1},
                      RetryCase{"SuccessOnTheLastAttempt", std::vector<std::int64_t>(88, -601),
                                false, 89, 88, "", 0},
                      RetryCase{"MissingThroughout",
                                {},
                                true,
                                89,
                                89,
                                "Error! Velder -NWDSModifyObject returned -601.\n",
                                1}),
    [](const ::testing::TestParamInfo<RetryCase>& info) { return info.param.label; });

struct WaitCase {
  const char* label;
  std::int32_t start;
  std::int32_t stepPerReading;
  std::int32_t sleepLimit;
  std::int32_t seconds;
  int readings;
  std::vector<std::int32_t> sleeps;
  std::int32_t end;  // the clock afterwards
};

void PrintTo(const WaitCase& c, std::ostream* out) { *out << c.label; }

class WaitSecondsTest : public ::testing::TestWithParam<WaitCase> {};

TEST_P(WaitSecondsTest, ReturnsAtTheFirstReadingAtTheDeadline) {
  const WaitCase& c = GetParam();
  fakes::FakeClock clock(c.start);
  clock.SetStepPerReading(c.stepPerReading);
  clock.SetSleepLimit(c.sleepLimit);
  WaitSeconds(clock, c.seconds);
  EXPECT_EQ(clock.Readings(), c.readings);
  EXPECT_EQ(clock.Sleeps(), c.sleeps);
  EXPECT_EQ(clock.Now(), c.end);
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, WaitSecondsTest,
    ::testing::Values(
        // No time to wait: the second reading is already at the deadline.
        WaitCase{"Zero", 1234, 0, INT32_MAX, 0, 2, {}, 1234},
        WaitCase{"TwoSeconds", 0, 0, INT32_MAX, 2, 3, {2000}, 2000},
        // Time that passes between readings shortens the sleep.
        WaitCase{"ClockMovingOnItsOwn", 5000, 1, INT32_MAX, 2, 3, {1999}, 7002},
        // A sleep that comes back early is followed by another reading and a shorter sleep.
        WaitCase{"SleepReturningEarly", 0, 0, 700, 2, 5, {2000, 1300, 600}, 2000},
        WaitCase{"FromNegativeToPositive", -1000, 0, INT32_MAX, 2, 3, {2000}, 1000},
        // The deadline wraps to the most negative readings, below every reading before the
        // wrap, so in signed 32-bit arithmetic the wait is over at the next reading.
        WaitCase{"DeadlinePastTheWrap", INT32_MAX - 999, 0, INT32_MAX, 2, 2, {}, INT32_MAX - 999},
        // Just short of the wrap the deadline is still ahead and is waited for.
        WaitCase{
            "DeadlineAtTheTopOfTheRange", INT32_MAX - 2000, 0, INT32_MAX, 2, 3, {2000}, INT32_MAX}),
    [](const ::testing::TestParamInfo<WaitCase>& info) { return info.param.label; });

}  // namespace
}  // namespace dsvalcpy::directory
