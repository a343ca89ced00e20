/*
 * Converts integers between decimal text and bytes by shifting, so the result does not depend on
 * the machine's own byte order.
 */
#include "ldap/integer_values.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>

#include "ldap/ldap_result_codes.h"

namespace dsvalcpy::ldap {

using client::Value;

ResultCode IntegerToValue(const std::string& text, Value& value) {
  std::int64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The end check refuses trailing characters, as in "12a"; from_chars itself fails on empty text,
  // a leading blank or '+'.
  if (error != std::errc{} || end != text.data() + text.size() ||
      number < std::numeric_limits<std::int32_t>::min() ||
      number > std::numeric_limits<std::int32_t>::max()) {
    return ldap::kLdapIntegerOutOfRange;
  }
  const auto bits = static_cast<std::uint32_t>(static_cast<std::int32_t>(number));
  value.assign(4, '\0');
  // Lowest byte first: -2 is 0xFFFFFFFE and becomes FE FF FF FF.
  for (int i = 0; i < 4; ++i) value[i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
  return directory::kSuccess;
}

std::string IntegerToText(const Value& value) {
  std::uint32_t bits = 0;
  // Going through unsigned char keeps a byte like 0xFE from sign-extending into the higher bits.
  for (int i = 0; i < 4; ++i)
    bits |= std::uint32_t{static_cast<unsigned char>(value[i])} << (8 * i);
  return std::to_string(static_cast<std::int32_t>(bits));
}

}  // namespace dsvalcpy::ldap
