/*
 * Finds control bytes in a name and spells them as escapes, with one byte test behind both, so
 * that a name is changed exactly when the check finds something in it.
 */
#include "sync/printable_name.h"

namespace dsvalcpy::sync {
namespace {

bool IsControlByte(char c) {
  // Where char is signed, 0xC3 would compare as -61, below 0x20, and UTF-8 names would be escaped.
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

}  // namespace

bool HoldsControlByte(std::string_view name) {
  for (char c : name) {
    if (IsControlByte(c)) return true;
  }
  return false;
}

std::string PrintableName(std::string_view name) {
  constexpr char kHexDigits[] = "0123456789abcdef";
  std::string shown;
  shown.reserve(name.size());
  for (char c : name) {
    if (!IsControlByte(c)) {
      shown.push_back(c);
      continue;
    }
    shown.push_back('\\');
    switch (c) {
      case '\t':
        shown.push_back('t');
        break;
      case '\n':
        shown.push_back('n');
        break;
      case '\r':
        shown.push_back('r');
        break;
      default: {
        // 0x1B splits into 1 and 11, shown as \x1b.
        const auto byte = static_cast<unsigned char>(c);
        shown.push_back('x');
        shown.push_back(kHexDigits[byte >> 4]);
        shown.push_back(kHexDigits[byte & 0x0F]);
      }
    }
  }
  return shown;
}

}  // namespace dsvalcpy::sync
