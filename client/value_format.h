#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "client/client_result_codes.h"
#include "client/tree.h"

namespace dsvalcpy::client {

// How a value of each syntax stands in a buffer and in the caller's value block. The format
// delimits itself, so NWDSPutAttrVal, which is given no length, and NWDSComputeAttrValSize
// find the same end:
//
//   distinguished name, case-exact string, case-ignore string, telephone number, class name:
//       the text, then one NUL byte; the text holds no NUL
//   integer:       4 bytes, little-endian
//   octet string:  a 4-byte little-endian length n, then n bytes
//   stream:        4 zero bytes, reserved; the stream's bytes live in the stream
//
// A tree holds the same values without framing (see Value in tree.h).

[[nodiscard]] bool IsKnownSyntax(std::uint32_t syntaxId);

// Whether values of the syntax are text: a distinguished name, a case-exact or case-ignore
// string, a telephone number or a class name.
[[nodiscard]] bool IsTextSyntax(std::uint32_t syntaxId);

// kUnknownSyntax, or kInvalidValue when `value` is no value of the syntax as a tree holds
// it: text with a NUL byte, an integer not of 4 bytes, a stream value that is not empty.
[[nodiscard]] ResultCode CheckValue(std::uint32_t syntaxId, std::string_view value);

// The size of a checked value in the format above.
[[nodiscard]] std::size_t EncodedSize(std::uint32_t syntaxId, std::string_view value);

// Appends a checked value in the format above.
void AppendEncoded(std::uint32_t syntaxId, std::string_view value, std::string& out);

// The size of the value that begins `bytes`, reading no byte past its end. kInvalidValue
// when the value does not end within `bytes` or is not of the syntax (a stream value that
// is not zero); kUnknownSyntax.
[[nodiscard]] ResultCode MeasureEncoded(std::uint32_t syntaxId, std::span<const std::uint8_t> bytes,
                                        std::uint32_t& size);

// The value held by `encoded`, a span of exactly the size MeasureEncoded gave.
[[nodiscard]] Value DecodeMeasured(std::uint32_t syntaxId, std::span<const std::uint8_t> encoded);

}  // namespace dsvalcpy::client
