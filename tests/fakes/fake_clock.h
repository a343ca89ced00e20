#pragma once

#include <cstdint>
#include <vector>

#include "platform/process_clock.h"
#include "tests/fakes/call_log.h"

namespace dsvalcpy::fakes {

// A process clock that moves only when told to. A reading returns the current time and then
// moves it on by the step per reading (0 unless set). Sleep moves the time on at once by the
// milliseconds asked for (at most the sleep limit, to play a sleep that returns early) and is
// recorded, in the shared log as Sleep(ms) too when there is one. Time wraps like the real
// 32-bit counter.
class FakeClock final : public platform::ProcessClock {
 public:
  explicit FakeClock(std::int32_t start = 0) : now_(start) {}
  FakeClock(CallLog& log, std::int32_t start = 0) : now_(start), log_(&log) {}

  std::int32_t ElapsedMilliseconds() override;
  void Sleep(std::int32_t milliseconds) override;

  void SetNow(std::int32_t now) { now_ = now; }
  void SetStepPerReading(std::int32_t step) { step_ = step; }
  void SetSleepLimit(std::int32_t limit) { sleepLimit_ = limit; }

  std::int32_t Now() const { return now_; }
  int Readings() const { return readings_; }
  // The milliseconds of each Sleep call, in order.
  const std::vector<std::int32_t>& Sleeps() const { return sleeps_; }

 private:
  void Advance(std::int32_t milliseconds);

  std::int32_t now_;
  CallLog* log_ = nullptr;
  std::int32_t step_ = 0;
  std::int32_t sleepLimit_ = INT32_MAX;
  int readings_ = 0;
  std::vector<std::int32_t> sleeps_;
};

}  // namespace dsvalcpy::fakes
