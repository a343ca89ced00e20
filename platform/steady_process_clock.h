#pragma once

#include <chrono>

#include "platform/process_clock.h"

namespace dsvalcpy::platform {

// The real process clock: milliseconds since this object was made, which the entry point
// does first thing.
class SteadyProcessClock final : public ProcessClock {
 public:
  SteadyProcessClock();
  [[nodiscard]] std::int32_t ElapsedMilliseconds() override;
  void Sleep(std::int32_t milliseconds) override;

 private:
  std::chrono::steady_clock::time_point start_;
};

}  // namespace dsvalcpy::platform
