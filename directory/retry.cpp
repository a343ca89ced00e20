#include "directory/retry.h"

#include <climits>

namespace dsvalcpy::directory {

void WaitSeconds(platform::ProcessClock& clock, std::int32_t seconds) {
  // The deadline wraps with the 32-bit clock; unsigned arithmetic gives the wrapped value
  // without overflowing a signed integer.
  const std::int32_t deadline =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(clock.ElapsedMilliseconds()) +
                                static_cast<std::uint32_t>(seconds) * 1000u);
  for (;;) {
    const std::int32_t reading = clock.ElapsedMilliseconds();
    if (reading >= deadline) return;
    // Sleeping through the rest of the wait keeps a shared workstation's processor free;
    // the readings alone decide when the wait is over.
    const std::int64_t remaining = static_cast<std::int64_t>(deadline) - reading;
    clock.Sleep(static_cast<std::int32_t>(std::min<std::int64_t>(remaining, INT32_MAX)));
  }
}

}  // namespace dsvalcpy::directory
