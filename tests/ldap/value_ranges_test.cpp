// The parts in which AD-style servers return a large attribute: the range option read from
// a description, and every part followed to the last, against a server made of a table.

#include "ldap/value_ranges.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/syntax_ids.h"

namespace dsvalcpy::ldap {
namespace {

TEST(ValueRangesTest, ReadsTheRangeOption) {
  struct Case {
    const char* description;
    bool ranged;
    const char* rest;
    std::uint64_t low;
    std::optional<std::uint64_t> high;
  };
  const Case cases[] = {
      {"member;range=0-1499", true, "member", 0, 1499},
      {"member;range=1500-*", true, "member", 1500, std::nullopt},
      {"Member;Range=3000-3000", true, "Member", 3000, 3000},
      {"member;binary;RANGE=0-9", true, "member;binary", 0, 9},
      {"member;range=0-9;binary", true, "member;binary", 0, 9},
      {"member", false, "", 0, std::nullopt},
      {"member;binary", false, "", 0, std::nullopt},
      {"member;rangefinder", false, "", 0, std::nullopt},
      {"member;range=", false, "", 0, std::nullopt},
      {"member;range=5", false, "", 0, std::nullopt},
      {"member;range=9-5", false, "", 0, std::nullopt},
      {"member;range=-5", false, "", 0, std::nullopt},
      {"member;range=0-x", false, "", 0, std::nullopt},
      {"member;range=+1-5", false, "", 0, std::nullopt},
      {"member;range=0-1;range=2-3", false, "", 0, std::nullopt},
      {"member;range=0-99999999999999999999", false, "", 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    ValueRange range;
    ASSERT_EQ(ParseValueRange(c.description, range), c.ranged);
    if (!c.ranged) continue;
    EXPECT_EQ(range.description, c.rest);
    EXPECT_EQ(range.low, c.low);
    EXPECT_EQ(range.high, c.high);
  }
}

TEST(ValueRangesTest, AsksForTheValuesAfterAPart) {
  EXPECT_EQ(NextRangeRequest({"member", 0, 1499}), "member;range=1500-*");
  EXPECT_EQ(NextRangeRequest({"member;binary", 1500, 2999}), "member;binary;range=3000-*");
}

std::vector<std::string> Numbered(std::size_t from, std::size_t to) {
  std::vector<std::string> values;
  for (std::size_t i = from; i < to; ++i) values.push_back("cn=m" + std::to_string(i));
  return values;
}

// A server holding `total` values that answers each request with up to `part` of them.
struct PartServer {
  std::size_t total;
  std::size_t part;
  std::vector<std::string> requests;

  // The first part, as the first read gives it.
  ValueRange First(std::vector<std::string>& values) const {
    values = Numbered(0, std::min(part, total));
    if (total <= part) return {"member", 0, std::nullopt};
    return {"member", 0, part - 1};
  }

  ResultCode Fetch(const std::string& request, std::optional<ValueRange>& range,
                   std::vector<std::string>& values) {
    requests.push_back(request);
    ValueRange asked;
    EXPECT_TRUE(ParseValueRange(request, asked));
    const std::size_t low = asked.low;
    const std::size_t high = std::min(total, low + part);
    values = Numbered(low, high);
    range = ValueRange{"member", low,
                       high == total ? std::nullopt : std::optional<std::uint64_t>(high - 1)};
    return 0;
  }
};

TEST(ValueRangesTest, FollowsEveryPartToTheLast) {
  for (std::size_t total : {1u, 1500u, 1501u, 1600u, 4500u, 4501u}) {
    SCOPED_TRACE(total);
    PartServer server{total, 1500, {}};
    std::vector<std::string> values;
    const ValueRange first = server.First(values);
    ASSERT_EQ(CollectRanges(
                  first, values,
                  [&server](const std::string& request, std::optional<ValueRange>& range,
                            std::vector<std::string>& more) {
                    return server.Fetch(request, range, more);
                  },
                  client::kSyntaxDistinguishedName, ReplyRoomFor("member")),
              0);
    EXPECT_EQ(values, Numbered(0, total));
    EXPECT_EQ(server.requests.size(), (total - 1) / 1500);
  }
  PartServer server{1600, 1500, {}};
  std::vector<std::string> values;
  ASSERT_EQ(
      CollectRanges(
          server.First(values), values,
          [&server](const std::string& request, std::optional<ValueRange>& range,
                    std::vector<std::string>& more) { return server.Fetch(request, range, more); },
          client::kSyntaxDistinguishedName, ReplyRoomFor("member")),
      0);
  EXPECT_EQ(server.requests, std::vector<std::string>{"member;range=1500-*"});
}

TEST(ValueRangesTest, PartsThatDoNotJoinAreRefusedAsIncomplete) {
  using Answer = std::function<ResultCode(std::optional<ValueRange>&, std::vector<std::string>&)>;
  struct Case {
    const char* what;
    ValueRange first;
    std::size_t firstValues;
    Answer answer;
    ResultCode code;
  };
  const Case cases[] = {
      {"no further part",
       {"member", 0, 1},
       2,
       [](std::optional<ValueRange>& range, std::vector<std::string>& values) {
         range.reset();
         values = Numbered(2, 4);
         return 0;
       },
       directory::kReplyIncomplete},
      {"a gap",
       {"member", 0, 1},
       2,
       [](std::optional<ValueRange>& range, std::vector<std::string>& values) {
         range = ValueRange{"member", 3, std::nullopt};
         values = Numbered(3, 4);
         return 0;
       },
       directory::kReplyIncomplete},
      {"the same part again",
       {"member", 0, 1},
       2,
       [](std::optional<ValueRange>& range, std::vector<std::string>& values) {
         range = ValueRange{"member", 0, 1};
         values = Numbered(0, 2);
         return 0;
       },
       directory::kReplyIncomplete},
      {"another attribute's part",
       {"member", 0, 1},
       2,
       [](std::optional<ValueRange>& range, std::vector<std::string>& values) {
         range = ValueRange{"memberOf", 2, std::nullopt};
         values = Numbered(2, 4);
         return 0;
       },
       directory::kReplyIncomplete},
      {"a part short of its range", {"member", 0, 2}, 2, nullptr, directory::kReplyIncomplete},
      {"a first part not from 0",
       {"member", 5, std::nullopt},
       2,
       nullptr,
       directory::kReplyIncomplete},
      {"the fetch failing",
       {"member", 0, 1},
       2,
       [](std::optional<ValueRange>&, std::vector<std::string>&) { return -910; },
       -910},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> values = Numbered(0, c.firstValues);
    int fetches = 0;
    EXPECT_EQ(CollectRanges(
                  c.first, values,
                  [&](const std::string&, std::optional<ValueRange>& range,
                      std::vector<std::string>& more) {
                    ++fetches;
                    return c.answer ? c.answer(range, more) : 0;
                  },
                  client::kSyntaxDistinguishedName, ReplyRoomFor("member")),
              c.code);
    EXPECT_LE(fetches, 1);
  }
}

TEST(ValueRangesTest, TheRoomIsOneReplyLessItsHeaderAndTheAttributesEntry) {
  // 64512 bytes, less the 32 of the reply's header, three words and the name.
  EXPECT_EQ(ReplyRoomFor("member"), 64512u - 32 - 12 - 6);
  EXPECT_EQ(ReplyRoomFor("loginScript"), 64512u - 32 - 12 - 11);
}

// A server that answers each part with one more value than the part before, and never the
// last: once followed with a request after request (22 149 of them in 20 seconds) while the
// values piled up into gigabytes. Now the parts are followed only while the values fit one
// reply; then the read is refused as incomplete. The server here gives up after two
// thousand parts, so that a follower without the bound ends too.
TEST(ValueRangesTest, AServerThatNeverReachesTheLastPartIsFollowedOnlyWhileOneReplyHoldsIt) {
  constexpr std::size_t kGivesUpAfter = 2000;
  const std::uint64_t room = ReplyRoomFor("member");
  std::vector<std::string> values = Numbered(0, 1);
  std::size_t fetches = 0;
  std::size_t lastPart = 1;
  std::uint64_t size = 0;  // of the values, as a reply would hold them: each DN and a NUL
  const ResultCode code = CollectRanges(
      {"member", 0, 0}, values,
      [&](const std::string& request, std::optional<ValueRange>& range,
          std::vector<std::string>& more) -> ResultCode {
        if (++fetches > kGivesUpAfter) return -910;
        ValueRange asked;
        EXPECT_TRUE(ParseValueRange(request, asked));
        ++lastPart;
        more = Numbered(asked.low, asked.low + lastPart);
        range = ValueRange{"member", asked.low, asked.low + lastPart - 1};
        return 0;
      },
      client::kSyntaxDistinguishedName, room);
  EXPECT_EQ(code, directory::kReplyIncomplete);
  for (const std::string& value : values) size += value.size() + 1;
  // The last part asked for was the first beyond the room: the parts before it fit.
  std::uint64_t beforeLast = 0;
  for (std::size_t i = 0; i + lastPart < values.size(); ++i) beforeLast += values[i].size() + 1;
  EXPECT_GT(size, room);
  EXPECT_LE(beforeLast, room);
  EXPECT_LT(fetches, 1000u);
}

// The bound counts each value as the reply holds it in its syntax: a text value with its
// NUL, an octet string with its length word. Values that fill the room exactly are followed;
// one byte more and no further part is asked for.
TEST(ValueRangesTest, ThePartsAreFollowedWhileTheValuesFitTheRoomExactly) {
  const std::uint64_t room = ReplyRoomFor("member");
  struct Case {
    const char* what;
    std::uint32_t syntaxId;
    std::uint64_t firstValueBytes;
    ResultCode code;
    int fetches;
  };
  const Case cases[] = {
      {"text that fills the room", client::kSyntaxDistinguishedName, room - 1, 0, 1},
      {"text a byte beyond", client::kSyntaxDistinguishedName, room, directory::kReplyIncomplete,
       0},
      {"an octet string that fills the room", client::kSyntaxOctetString, room - 4, 0, 1},
      {"an octet string a byte beyond", client::kSyntaxOctetString, room - 3,
       directory::kReplyIncomplete, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> values{std::string(c.firstValueBytes, 'v')};
    int fetches = 0;
    EXPECT_EQ(CollectRanges(
                  {"member", 0, 0}, values,
                  [&fetches](const std::string&, std::optional<ValueRange>& range,
                             std::vector<std::string>& more) {
                    ++fetches;
                    range = ValueRange{"member", 1, std::nullopt};
                    more = {"w"};
                    return 0;
                  },
                  c.syntaxId, room),
              c.code);
    EXPECT_EQ(fetches, c.fetches);
  }
}

}  // namespace
}  // namespace dsvalcpy::ldap
