/*
 * Folds and compares text byte by byte through AsciiLower.
 */
#include "directory/ascii_case.h"

namespace dsvalcpy::directory {

std::string AsciiFold(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) c = AsciiLower(c);
  return folded;
}

bool AsciiEqualFold(std::string_view a, std::string_view b) {
  // Folding maps one byte to one byte, so texts of different sizes cannot match.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

}  // namespace dsvalcpy::directory
