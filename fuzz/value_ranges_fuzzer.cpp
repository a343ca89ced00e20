// What a hostile server hands the LDAP tree when it answers an attribute in parts: the
// attribute descriptions of its answers (a type with options, one of them a range) and the
// parts it gives for each request. The bytes script a server: the first description, then
// for each later request the description it answers with and its values' sizes. Whatever
// the server says, the following must end after at most one request per scripted part, a
// success must hold every value of every part in order, a next part is asked for only while
// the values so far fit the room of one reply, and a range option parsed must give a next
// request that parses back to the part after it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "client/syntax_ids.h"
#include "client/value_format.h"
#include "directory/result_codes.h"
#include "ldap/value_ranges.h"

namespace {

using dsvalcpy::ldap::CollectRanges;
using dsvalcpy::ldap::NextRangeRequest;
using dsvalcpy::ldap::ParseValueRange;
using dsvalcpy::ldap::ValueRange;

void Require(bool condition) {
  if (!condition) std::abort();
}

// A description the fuzzer controls, often close to a real one.
std::string Description(FuzzedDataProvider& data) {
  switch (data.ConsumeIntegralInRange(0, 3)) {
    case 0:
      return data.ConsumeRandomLengthString(64);
    case 1:
      return "member;range=" + std::to_string(data.ConsumeIntegral<std::uint32_t>()) + "-" +
             std::to_string(data.ConsumeIntegral<std::uint32_t>());
    case 2:
      return "member;range=" + std::to_string(data.ConsumeIntegral<std::uint32_t>()) + "-*";
    default:
      return "Member;x-opt;RANGE=" + std::to_string(data.ConsumeIntegralInRange(0, 64)) + "-" +
             data.ConsumeRandomLengthString(8);
  }
}

std::vector<std::string> Values(FuzzedDataProvider& data) {
  std::vector<std::string> values(data.ConsumeIntegralInRange<std::size_t>(0, 40));
  for (std::string& value : values) {
    value.assign(data.ConsumeIntegralInRange<std::size_t>(0, 3000), 'v');
  }
  return values;
}

struct Part {
  std::optional<ValueRange> range;
  std::vector<std::string> values;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  FuzzedDataProvider data(bytes, size);

  // The range option alone: a next request must name the part that follows.
  ValueRange first;
  const std::string firstDescription = Description(data);
  if (!ParseValueRange(firstDescription, first)) return 0;
  Require(!first.high || *first.high >= first.low);
  if (first.high && *first.high < UINT64_MAX) {
    ValueRange next;
    Require(ParseValueRange(NextRangeRequest(first), next));
    Require(next.description == first.description);
    Require(next.low == *first.high + 1 && !next.high);
  }

  std::vector<Part> script;
  const std::size_t parts = data.ConsumeIntegralInRange<std::size_t>(0, 12);
  for (std::size_t i = 0; i < parts; ++i) {
    Part part;
    ValueRange range;
    if (data.ConsumeBool() && ParseValueRange(Description(data), range)) part.range = range;
    part.values = Values(data);
    script.push_back(std::move(part));
  }
  const std::uint64_t room = data.ConsumeIntegralInRange<std::uint64_t>(0, 70000);
  std::vector<std::string> values = Values(data);

  std::vector<std::string> expected = values;
  std::size_t fetches = 0;
  const auto fetch = [&](const std::string& request, std::optional<ValueRange>& range,
                         std::vector<std::string>& got) -> dsvalcpy::directory::ResultCode {
    // A server asked more often than it has parts: the following did not stop.
    Require(fetches < script.size() + 1);
    if (fetches == script.size()) return -1000;
    ValueRange asked;
    Require(ParseValueRange(request, asked));
    // Asked for only while the values so far still fit one reply.
    std::uint64_t held = 0;
    for (const std::string& value : expected) {
      held += dsvalcpy::client::EncodedSize(dsvalcpy::client::kSyntaxCaseIgnoreString, value);
    }
    Require(held <= room);
    const Part& part = script[fetches++];
    range = part.range;
    got = part.values;
    expected.insert(expected.end(), part.values.begin(), part.values.end());
    return 0;
  };
  const auto code =
      CollectRanges(first, values, fetch, dsvalcpy::client::kSyntaxCaseIgnoreString, room);
  if (code == 0) Require(values == expected);
  return 0;
}
