#pragma once

#include <string>
#include <string_view>
#include <vector>

// The values of the request and answer controls the LDAP tree sends with a modify, encoded
// and decoded here (BER, as RFC 4511 section 5.1 restricts it) rather than by the system's
// client library, so every system sends the same bytes.

namespace dsvalcpy::ldap {

// The controls' OIDs.
inline constexpr const char* kPermissiveModifyOid = "1.2.840.113556.1.4.1413";  // no value
inline constexpr const char* kAssertionOid = "1.3.6.1.1.12";                    // RFC 4528
inline constexpr const char* kPostReadOid = "1.3.6.1.1.13.2";                   // RFC 4527

// The assertion control's value for the filter (type=value): an equalityMatch Filter.
// `value` is the raw assertion value (no RFC 4515 escapes).
[[nodiscard]] std::string EqualityAssertionValue(std::string_view type, std::string_view value);

// The post-read request control's value: the attribute descriptions to read back.
[[nodiscard]] std::string PostReadRequestValue(const std::vector<std::string>& attributes);

// From a post-read answer control's value (a SearchResultEntry): the values of the
// attribute whose description is `type` (ASCII case not counting). False when the value is
// not such an entry; true with no values when it holds none of `type`.
[[nodiscard]] bool PostReadValues(std::string_view controlValue, std::string_view type,
                                  std::vector<std::string>& values);

}  // namespace dsvalcpy::ldap
