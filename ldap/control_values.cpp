#include "ldap/control_values.h"

#include <cstddef>
#include <cstdint>
#include <utility>

#include "directory/ascii_case.h"

namespace dsvalcpy::ldap {

namespace {

// The BER tags of the elements these values hold.
constexpr unsigned char kOctetString = 0x04;
constexpr unsigned char kSequence = 0x30;
constexpr unsigned char kSet = 0x31;
constexpr unsigned char kEqualityMatch = 0xA3;      // Filter's [3], constructed
constexpr unsigned char kSearchResultEntry = 0x64;  // [APPLICATION 4], constructed

// A length in the definite form, as short as it can be written.
void AppendLength(std::size_t length, std::string& out) {
  if (length < 0x80) {
    out.push_back(static_cast<char>(length));
    return;
  }
  unsigned char bytes[sizeof(std::size_t)];
  std::size_t count = 0;
  for (std::size_t rest = length; rest != 0; rest >>= 8) {
    bytes[count++] = static_cast<unsigned char>(rest & 0xFF);
  }
  out.push_back(static_cast<char>(0x80 | count));
  while (count > 0) out.push_back(static_cast<char>(bytes[--count]));
}

void AppendElement(unsigned char tag, std::string_view contents, std::string& out) {
  out.push_back(static_cast<char>(tag));
  AppendLength(contents.size(), out);
  out.append(contents);
}

// Reads BER elements one after another from a span of bytes, never past its end.
class BerReader {
 public:
  explicit BerReader(std::string_view bytes) : bytes_(bytes) {}

  bool AtEnd() const { return bytes_.empty(); }

  // The next element, which must have `tag`: its contents. False (and nothing read) for
  // another tag, a length in the indefinite form or of more bytes than remain.
  bool Read(unsigned char tag, std::string_view& contents) {
    if (bytes_.size() < 2 || static_cast<unsigned char>(bytes_[0]) != tag) return false;
    const auto first = static_cast<unsigned char>(bytes_[1]);
    std::size_t at = 2;
    std::size_t length = first;
    if (first & 0x80) {
      // Long form; 0x80 alone is the indefinite form, which an LDAP message never uses.
      const std::size_t count = first & 0x7F;
      if (count == 0 || count > sizeof(std::uint32_t) || bytes_.size() - at < count) return false;
      length = 0;
      for (std::size_t k = 0; k < count; ++k) {
        length = (length << 8) | static_cast<unsigned char>(bytes_[at++]);
      }
    }
    if (bytes_.size() - at < length) return false;
    contents = bytes_.substr(at, length);
    bytes_.remove_prefix(at + length);
    return true;
  }

 private:
  std::string_view bytes_;
};

}  // namespace

std::string EqualityAssertionValue(std::string_view type, std::string_view value) {
  std::string body;
  AppendElement(kOctetString, type, body);
  AppendElement(kOctetString, value, body);
  std::string out;
  AppendElement(kEqualityMatch, body, out);
  return out;
}

std::string PostReadRequestValue(const std::vector<std::string>& attributes) {
  std::string body;
  for (const std::string& attribute : attributes) AppendElement(kOctetString, attribute, body);
  std::string out;
  AppendElement(kSequence, body, out);
  return out;
}

bool PostReadValues(std::string_view controlValue, std::string_view type,
                    std::vector<std::string>& values) {
  values.clear();
  std::vector<std::string> found;
  BerReader value(controlValue);
  std::string_view entry;
  if (!value.Read(kSearchResultEntry, entry) || !value.AtEnd()) return false;
  BerReader entryReader(entry);
  std::string_view objectName;
  std::string_view attributes;
  if (!entryReader.Read(kOctetString, objectName) || !entryReader.Read(kSequence, attributes) ||
      !entryReader.AtEnd()) {
    return false;
  }
  BerReader attributeList(attributes);
  while (!attributeList.AtEnd()) {
    std::string_view attribute;
    if (!attributeList.Read(kSequence, attribute)) return false;
    BerReader attributeReader(attribute);
    std::string_view description;
    std::string_view vals;
    if (!attributeReader.Read(kOctetString, description) || !attributeReader.Read(kSet, vals) ||
        !attributeReader.AtEnd()) {
      return false;
    }
    const bool wanted = directory::AsciiEqualFold(description, type);
    BerReader valReader(vals);
    while (!valReader.AtEnd()) {
      std::string_view one;
      if (!valReader.Read(kOctetString, one)) return false;
      if (wanted) found.emplace_back(one);
    }
  }
  values = std::move(found);
  return true;
}

}  // namespace dsvalcpy::ldap
