#pragma once

#include <cstdint>
#include <string_view>

namespace dsvalcpy::store {

// The names that tree files give the syntaxes: "case-ignore-string", "stream", ...
// An empty name for a syntax id this store does not know; 0 for a name it does not know.
[[nodiscard]] std::string_view SyntaxName(std::uint32_t syntaxId);
[[nodiscard]] std::uint32_t SyntaxIdOfName(std::string_view name);

}  // namespace dsvalcpy::store
