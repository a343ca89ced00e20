#pragma once

#include <string>

#include "client/tree.h"
#include "directory/result_codes.h"

namespace dsvalcpy::ldap {

using directory::ResultCode;

// INTEGER values are decimal text on the wire and 4 bytes, little-endian, in the library.

// The library's value of the server's text; kLdapIntegerOutOfRange for text that is no
// decimal number or one beyond 32 bits.
[[nodiscard]] ResultCode IntegerToValue(const std::string& text, client::Value& value);

// The server's text of a library value, which must be 4 bytes.
[[nodiscard]] std::string IntegerToText(const client::Value& value);

}  // namespace dsvalcpy::ldap
