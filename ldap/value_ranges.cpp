/*
 * Gathers an attribute that arrives in numbered parts into one list of values. The range parsed
 * from one part's description yields the request for the next, and the caller's fetch carries it
 * out until a part has no upper bound. Each part is checked against the one before it, and the
 * running size against the room in a reply, so a gap or a short part is reported and not passed
 * over.
 */
#include "ldap/value_ranges.h"

#include <charconv>

#include "client/directory_buffer.h"
#include "client/value_format.h"
#include "directory/ascii_case.h"
#include "directory/client_library.h"

namespace dsvalcpy::ldap {

namespace {

constexpr std::string_view kRangeOption = "range=";

// A reply's entry for an attribute before its values: the name's length, the syntax id and
// the value count, each a 32-bit word, and the name.
constexpr std::uint64_t kAttributeWords = std::uint64_t{3} * 4;

// The whole text must be digits: "15x" stops early and is refused, as is a number too large for 64
// bits.
bool ParseNumber(std::string_view text, std::uint64_t& number) {
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc{} && end == text.data() + text.size();
}

}  // namespace

bool ParseValueRange(std::string_view description, ValueRange& range) {
  // Options follow the type, each after a ';'.
  std::size_t start = description.find(';');
  if (start == std::string_view::npos) return false;
  std::string rest(description.substr(0, start));
  bool found = false;
  while (start != std::string_view::npos) {
    const std::size_t end = description.find(';', start + 1);
    const std::string_view option = description.substr(
        start + 1, end == std::string_view::npos ? std::string_view::npos : end - start - 1);
    start = end;
    if (option.size() < kRangeOption.size() ||
        !directory::AsciiEqualFold(option.substr(0, kRangeOption.size()), kRangeOption)) {
      // Other options keep their order and so go into the next request:
      // "member;binary;range=0-1499" leaves "member;binary".
      rest += ';';
      rest += option;
      continue;
    }
    if (found) return false;  // two ranges
    found = true;
    const std::string_view bounds = option.substr(kRangeOption.size());
    const std::size_t dash = bounds.find('-');
    if (dash == std::string_view::npos) return false;
    std::uint64_t low = 0;
    if (!ParseNumber(bounds.substr(0, dash), low)) return false;
    const std::string_view highText = bounds.substr(dash + 1);
    std::optional<std::uint64_t> high;
    if (highText != "*") {
      std::uint64_t number = 0;
      if (!ParseNumber(highText, number) || number < low) return false;
      high = number;
    }
    range.low = low;
    range.high = high;
  }
  if (found) range.description = std::move(rest);
  return found;
}

// A range ending at 1499 asks for "1500-*". CollectRanges calls this only while `high` is set.
std::string NextRangeRequest(const ValueRange& range) {
  return range.description + ";range=" + std::to_string(range.high.value_or(0) + 1) + "-*";
}

std::uint64_t ReplyRoomFor(std::string_view attributeName) {
  const std::uint64_t taken =
      client::DirectoryBuffer::kHeaderBytes + kAttributeWords + attributeName.size();
  // A name that fills the buffer by itself leaves no room; the bare subtraction would wrap to a
  // huge number.
  return taken < directory::kBufferSize ? directory::kBufferSize - taken : 0;
}

ResultCode CollectRanges(const ValueRange& first, std::vector<std::string>& values,
                         const RangeFetch& fetch, std::uint32_t syntaxId, std::uint64_t room) {
  if (first.low != 0) return directory::kReplyIncomplete;
  std::uint64_t size = 0;  // of the values so far, as a reply holds them
  for (const std::string& value : values) size += client::EncodedSize(syntaxId, value);
  ValueRange range = first;
  std::uint64_t partValues = values.size();
  while (range.high) {
    // Bounds are inclusive: 0-1499 must have come with 1499 - 0 + 1 = 1500 values.
    if (partValues != *range.high - range.low + 1) return directory::kReplyIncomplete;
    // Measured before each fetch, so what the last part adds is not held against `room` here.
    if (size > room) return directory::kReplyIncomplete;
    std::optional<ValueRange> next;
    std::vector<std::string> more;
    if (ResultCode code = fetch(NextRangeRequest(range), next, more); code != directory::kSuccess) {
      return code;
    }
    // Demanding the very next index makes each turn move forward; a server repeating the same part
    // would otherwise keep the loop going. The check comes before the new values are appended, but
    // those of earlier parts stay in `values` on failure.
    if (!next || next->low != *range.high + 1 ||
        !directory::AsciiEqualFold(next->description, range.description)) {
      return directory::kReplyIncomplete;
    }
    partValues = more.size();
    for (std::string& value : more) {
      // The size is taken before the move, after which the string's content can't be relied on.
      size += client::EncodedSize(syntaxId, value);
      values.push_back(std::move(value));
    }
    range = std::move(*next);
  }
  return directory::kSuccess;
}

}  // namespace dsvalcpy::ldap
