#pragma once

#include <string>
#include <string_view>

namespace dsvalcpy::directory {

// Directory names (object names, attribute names) compare without regard to ASCII case.
// Bytes outside ASCII compare as they are: no locale takes part, so every tree and every
// platform folds a name the same way.

[[nodiscard]] inline constexpr char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

[[nodiscard]] std::string AsciiFold(std::string_view text);

[[nodiscard]] bool AsciiEqualFold(std::string_view a, std::string_view b);

}  // namespace dsvalcpy::directory
