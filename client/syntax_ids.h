#pragma once

#include <cstdint>

#include "directory/client_library.h"

namespace dsvalcpy::client {

// The syntaxes this client library knows, by the ids it reports. Stream syntax has the id
// the command tests for; the others are this library's own choice.
inline constexpr std::uint32_t kSyntaxDistinguishedName = 1;
inline constexpr std::uint32_t kSyntaxCaseExactString = 2;
inline constexpr std::uint32_t kSyntaxCaseIgnoreString = 3;
inline constexpr std::uint32_t kSyntaxTelephoneNumber = 4;
inline constexpr std::uint32_t kSyntaxClassName = 5;
inline constexpr std::uint32_t kSyntaxInteger = 6;
inline constexpr std::uint32_t kSyntaxOctetString = 7;
inline constexpr std::uint32_t kSyntaxStream = directory::kSyntaxStream;

}  // namespace dsvalcpy::client
