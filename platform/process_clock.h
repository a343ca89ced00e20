#pragma once

#include <cstdint>

namespace dsvalcpy::platform {

// The process clock that the fixed wait between retries reads.
class ProcessClock {
 public:
  virtual ~ProcessClock() = default;

  // Milliseconds since the process started, as a signed 32-bit count that wraps.
  [[nodiscard]] virtual std::int32_t ElapsedMilliseconds() = 0;

  // Gives the processor away for about `milliseconds` (may return earlier); a waiting loop
  // calls it between readings so that it does not hold a processor.
  virtual void Sleep(std::int32_t milliseconds) = 0;
};

}  // namespace dsvalcpy::platform
