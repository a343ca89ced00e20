#pragma once

#include <chrono>
#include <string_view>

#include "directory/result_codes.h"

namespace dsvalcpy::ldap {

using directory::ResultCode;

// How long each LDAP operation (StartTLS, bind, search, modify, the TLS handshake) may wait for
// the server when DSVALCPY_LDAP_TIMEOUT is unset: long enough for a large modify on a busy
// server, short enough that a server that never answers ends the run.
inline constexpr std::chrono::seconds kDefaultTimeLimit{60};
// The setting's bounds, in whole seconds.
inline constexpr std::chrono::seconds kShortestTimeLimit{1};
inline constexpr std::chrono::seconds kLongestTimeLimit{3600};

// The time limit DSVALCPY_LDAP_TIMEOUT gives: empty (unset) for kDefaultTimeLimit, otherwise
// a whole number of seconds in decimal digits from kShortestTimeLimit to kLongestTimeLimit.
// kLdapBadTimeLimit for anything else (a sign, a blank, a fraction, a unit, zero, too many).
[[nodiscard]] ResultCode ReadTimeLimit(std::string_view setting, std::chrono::seconds& limit);

}  // namespace dsvalcpy::ldap
