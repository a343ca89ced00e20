#include "platform/steady_process_clock.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdint>

namespace dsvalcpy::platform {
namespace {

std::int64_t MonotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// The real clock's own test, so it uses real time: the process clock must count the
// system's monotonic milliseconds, neither faster nor slower, over a sleep of 300 ms.
TEST(SteadyProcessClockTest, CountsTheSystemsMonotonicMilliseconds) {
  SteadyProcessClock clock;
  const std::int64_t systemStart = MonotonicMilliseconds();
  const std::int32_t clockStart = clock.ElapsedMilliseconds();
  EXPECT_GE(clockStart, 0);
  EXPECT_LE(clockStart, 50);

  clock.Sleep(300);

  const std::int32_t clockEnd = clock.ElapsedMilliseconds();
  const std::int64_t systemEnd = MonotonicMilliseconds();
  const std::int64_t systemElapsed = systemEnd - systemStart;
  const std::int64_t clockElapsed = clockEnd - clockStart;
  EXPECT_GE(systemElapsed, 300) << "Sleep returned early";
  // Both readings bracket the same interval; a few milliseconds of rounding either way.
  EXPECT_NEAR(static_cast<double>(clockElapsed), static_cast<double>(systemElapsed), 5.0);
}

TEST(SteadyProcessClockTest, SleepOfNothingReturnsAtOnce) {
  SteadyProcessClock clock;
  const std::int64_t start = MonotonicMilliseconds();
  clock.Sleep(0);
  clock.Sleep(-5);
  EXPECT_LT(MonotonicMilliseconds() - start, 50);
}

}  // namespace
}  // namespace dsvalcpy::platform
