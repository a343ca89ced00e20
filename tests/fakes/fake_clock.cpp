/*
 * Simulates time with a counter that readings and sleeps move, without waiting.
 */
#include "tests/fakes/fake_clock.h"

#include <algorithm>
#include <string>

namespace dsvalcpy::fakes {

void FakeClock::Advance(std::int32_t milliseconds) {
  // Adds as unsigned because signed overflow is undefined; INT32_MAX plus 1 becomes INT32_MIN.
  now_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(now_) +
                                   static_cast<std::uint32_t>(milliseconds));
}

std::int32_t FakeClock::ElapsedMilliseconds() {
  ++readings_;
  const std::int32_t reading = now_;
  Advance(step_);
  return reading;
}

void FakeClock::Sleep(std::int32_t milliseconds) {
  sleeps_.push_back(milliseconds);
  if (log_ != nullptr) log_->Record(Layer::kClock, "Sleep", {std::to_string(milliseconds)});
  // Zero and negative sleeps are recorded but do not move the time.
  if (milliseconds > 0) Advance(std::min(milliseconds, sleepLimit_));
}

}  // namespace dsvalcpy::fakes
