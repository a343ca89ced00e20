/*
 * Turns the text of the time limit setting into seconds; `limit` is written only on success, so a
 * refused setting leaves the caller's value alone.
 */
#include "ldap/time_limit.h"

#include <charconv>
#include <cstdint>

#include "ldap/ldap_result_codes.h"

namespace dsvalcpy::ldap {

ResultCode ReadTimeLimit(std::string_view setting, std::chrono::seconds& limit) {
  if (setting.empty()) {
    limit = kDefaultTimeLimit;
    return directory::kSuccess;
  }
  // from_chars takes digits only, no sign or blank, and says when they overflow.
  std::uint64_t seconds = 0;
  const auto [end, error] =
      std::from_chars(setting.data(), setting.data() + setting.size(), seconds);
  // "30s" parses as 30 but stops at the "s", so the end check refuses it.
  if (error != std::errc{} || end != setting.data() + setting.size() ||
      seconds < static_cast<std::uint64_t>(kShortestTimeLimit.count()) ||
      seconds > static_cast<std::uint64_t>(kLongestTimeLimit.count())) {
    return kLdapBadTimeLimit;
  }
  limit = std::chrono::seconds(seconds);
  return directory::kSuccess;
}

}  // namespace dsvalcpy::ldap
