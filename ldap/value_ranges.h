#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "directory/result_codes.h"

namespace dsvalcpy::ldap {

using directory::ResultCode;

// One part of a large attribute that a server returns in parts, as AD-style servers write
// it: "member;range=0-1499" for the values 0 to 1499, "member;range=1500-*" for the last
// part.
struct ValueRange {
  std::string description;  // the description without the range option: "member"
  std::uint64_t low = 0;
  std::optional<std::uint64_t> high;  // nullopt for "*": the values up to the last
};

// Reads the range option of an attribute description (its name in any case). False when
// the description holds no range option, or one that is not "range=LOW-HIGH" or
// "range=LOW-*" with HIGH not below LOW.
[[nodiscard]] bool ParseValueRange(std::string_view description, ValueRange& range);

// The description that asks for the values after `range`, which must not be the last:
// "member;range=1500-*".
[[nodiscard]] std::string NextRangeRequest(const ValueRange& range);

// One more request for a part: `request` is the description to ask for; the answer gives
// the range of the part returned (nullopt when it returned no part) and its values.
using RangeFetch =
    std::function<ResultCode(const std::string& request, std::optional<ValueRange>& range,
                             std::vector<std::string>& values)>;

// The room one reply of the client library has for the values of the attribute named
// `attributeName`: the reply buffer (directory::kBufferSize) less the reply's header and the
// attribute's own entry before its values (the name's length, the name, the syntax id and
// the value count; client/directory_buffer.h). Values that need more can never be passed on
// whole.
[[nodiscard]] std::uint64_t ReplyRoomFor(std::string_view attributeName);

// Follows the parts of an attribute from its first, `first`, whose values `values` holds,
// until the last, appending each part's values to `values`. Every part must start where
// the one before it ended and, but for the last, hold exactly the values its range names;
// otherwise the values are not all there and the answer is kReplyIncomplete, as it is for
// a first part that does not start at 0. A next part is asked for only while the values so
// far, in the reply's format for `syntaxId` (client/value_format.h), fit `room`: values
// beyond it could never be passed on, and a server that answers each part with more values
// than the one before would be followed without end, and its values kept, until memory ran
// out. kReplyIncomplete then too, before anything is changed. A failed fetch gives its code.
[[nodiscard]] ResultCode CollectRanges(const ValueRange& first, std::vector<std::string>& values,
                                       const RangeFetch& fetch, std::uint32_t syntaxId,
                                       std::uint64_t room);

}  // namespace dsvalcpy::ldap
