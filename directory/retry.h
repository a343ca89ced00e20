#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "directory/result_codes.h"
#include "platform/process_clock.h"

namespace dsvalcpy::directory {

// Seconds between two attempts of every call that is tried again.
inline constexpr std::int32_t kRetryWaitSeconds = 2;

// How a failing call is tried again. A code in `waitingCodes` says the directory has not
// caught up yet (a replica that has not seen the object or value): it is waited out,
// kRetryWaitSeconds at a time. Any other failure ends the attempts at once when
// `otherCodesEndAtOnce`, and is otherwise tried again without a wait.
struct RetryPolicy {
  int attempts;
  std::span<const ResultCode> waitingCodes;
  bool otherCodesEndAtOnce;
  // Whether a waiting code on the last attempt is still waited out before it is handed back.
  bool waitsAfterLastAttempt;
};

// Returns once the process clock has passed `seconds` whole seconds from now.
void WaitSeconds(platform::ProcessClock& clock, std::int32_t seconds);

// Calls `attempt` (a callable returning a ResultCode) as `policy` says, until it succeeds,
// fails in a way that ends the attempts, or the attempts are used up. Returns the code of
// the last call.
template <typename Attempt>
[[nodiscard]] ResultCode CallWithRetry(platform::ProcessClock& clock, const RetryPolicy& policy,
                                       Attempt&& attempt) {
  ResultCode result = kSuccess;
  for (int made = 1; made <= policy.attempts; ++made) {
    result = attempt();
    if (result == kSuccess) return result;
    const bool waits = std::find(policy.waitingCodes.begin(), policy.waitingCodes.end(), result) !=
                       policy.waitingCodes.end();
    if (!waits && policy.otherCodesEndAtOnce) return result;
    if (made == policy.attempts && !policy.waitsAfterLastAttempt) return result;
    if (waits) WaitSeconds(clock, kRetryWaitSeconds);
  }
  return result;
}

}  // namespace dsvalcpy::directory
