#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dsvalcpy::dstree {

// Standard base64 with padding, as tree files hold octet strings and streams.
std::string EncodeBase64(std::string_view bytes);

// The bytes, or nothing for text that is not padded standard base64 (whitespace is not
// allowed either, so that each value has one spelling).
std::optional<std::string> DecodeBase64(std::string_view text);

}  // namespace dsvalcpy::dstree
