/*
 * Measures time on the steady clock, which changes to the wall clock do not move.
 */
#include "platform/steady_process_clock.h"

#include <thread>

namespace dsvalcpy::platform {

SteadyProcessClock::SteadyProcessClock() : start_(std::chrono::steady_clock::now()) {}

std::int32_t SteadyProcessClock::ElapsedMilliseconds() {
  // After 2147483647 ms, about 24.8 days, the next value is -2147483648.
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start_);
  // Wraps like the platform's 32-bit millisecond counter.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(elapsed.count()));
}

void SteadyProcessClock::Sleep(std::int32_t milliseconds) {
  // Zero or less returns at once.
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace dsvalcpy::platform
