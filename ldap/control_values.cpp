#include "ldap/control_values.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#include "directory/ascii_case.h"

namespace dsvalcpy::ldap {

namespace {

// The BER tags the controls' values use.
constexpr unsigned char kOctetString = 0x04;
constexpr unsigned char kSequence = 0x30;
constexpr unsigned char kSet = 0x31;
constexpr unsigned char kEqualityMatch = 0xA3;      // Filter's [3], constructed
constexpr unsigned char kSearchResultEntry = 0x64;  // [APPLICATION 4], constructed

// One element: its tag, its length in the fewest bytes (DER) and its content.
std::string Element(unsigned char tag, std::string_view content) {
  std::string element(1, static_cast<char>(tag));
  const std::size_t length = content.size();
  if (length < 0x80) {
    element += static_cast<char>(length);
  } else {
    std::string bytes;
    for (std::size_t rest = length; rest != 0; rest >>= 8) {
      bytes.insert(bytes.begin(), static_cast<char>(rest & 0xFF));
    }
    element += static_cast<char>(0x80 | bytes.size());
    element += bytes;
  }
  element += content;
  return element;
}

// Reads one element of `tag` from the front of `text`, leaving the rest; false when the
// front is no such element.
bool Take(std::string_view& text, unsigned char tag, std::string_view& content) {
  if (text.size() < 2 || static_cast<unsigned char>(text[0]) != tag) return false;
  std::size_t at = 2;
  std::uint64_t length = static_cast<unsigned char>(text[1]);
  if (length >= 0x80) {
    const std::size_t count = length & 0x7F;
    if (count == 0 || count > 4 || text.size() < 2 + count) return false;
    length = 0;
    for (std::size_t i = 0; i < count; ++i) {
      length = (length << 8) | static_cast<unsigned char>(text[2 + i]);
    }
    at += count;
  }
  if (length > text.size() - at) return false;
  content = text.substr(at, length);
  text.remove_prefix(at + length);
  return true;
}

}  // namespace

std::string EqualityAssertionValue(std::string_view type, std::string_view value) {
  return Element(kEqualityMatch, Element(kOctetString, type) + Element(kOctetString, value));
}

std::string PostReadRequestValue(const std::vector<std::string>& attributes) {
  std::string descriptions;
  for (const std::string& attribute : attributes) descriptions += Element(kOctetString, attribute);
  return Element(kSequence, descriptions);
}

bool PostReadValues(std::string_view controlValue, std::string_view type,
                    std::vector<std::string>& values) {
  values.clear();
  std::string_view entry;
  std::string_view dn;
  std::string_view attributes;
  if (!Take(controlValue, kSearchResultEntry, entry) || !Take(entry, kOctetString, dn) ||
      !Take(entry, kSequence, attributes)) {
    return false;
  }
  bool found = false;
  while (!attributes.empty()) {
    std::string_view attribute;
    std::string_view description;
    std::string_view set;
    if (!Take(attributes, kSequence, attribute) || !Take(attribute, kOctetString, description) ||
        !Take(attribute, kSet, set)) {
      return false;
    }
    std::vector<std::string> held;
    while (!set.empty()) {
      std::string_view value;
      if (!Take(set, kOctetString, value)) return false;
      held.emplace_back(value);
    }
    if (!found && directory::AsciiEqualFold(description, type)) {
      values = std::move(held);
      found = true;
    }
  }
  return true;
}

}  // namespace dsvalcpy::ldap
