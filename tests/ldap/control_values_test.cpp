// The values of the assertion and post-read controls, encoded and decoded as BER: the exact
// bytes RFC 4511, 4527 and 4528 give them, and answers cut short or malformed.

#include "ldap/control_values.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dsvalcpy::ldap {
namespace {

using namespace std::string_literals;

// One element of a short length, written out by hand.
std::string Tlv(char tag, const std::string& contents) {
  EXPECT_LT(contents.size(), 0x80u);
  return std::string(1, tag) + static_cast<char>(contents.size()) + contents;
}

TEST(ControlValuesTest, TheAssertionIsAnEqualityMatchFilter) {
  // Filter ::= CHOICE { equalityMatch [3] AttributeValueAssertion }, the SEQUENCE's body
  // under the context tag: A3, length, then attributeDesc and assertionValue.
  EXPECT_EQ(EqualityAssertionValue("entryCSN", "x"),
            "\xA3\x0D\x04\x08"
            "entryCSN\x04\x01x"s);
  EXPECT_EQ(EqualityAssertionValue("cn", ""),
            "\xA3\x06\x04\x02"
            "cn\x04\x00"s);
  // Raw bytes go as they are: no filter escapes.
  EXPECT_EQ(EqualityAssertionValue("cn", "(*)\\\0"s),
            "\xA3\x0B\x04\x02"
            "cn\x04\x05(*)\\\0"s);
  // Lengths from 128 on take the long form, in as few bytes as they need.
  const std::string value200(200, 'v');
  EXPECT_EQ(EqualityAssertionValue("cn", value200),
            "\xA3\x81\xCF\x04\x02"
            "cn\x04\x81\xC8"s +
                value200);
  const std::string value300(300, 'w');
  EXPECT_EQ(EqualityAssertionValue("cn", value300),
            "\xA3\x82\x01\x34\x04\x02"
            "cn\x04\x82\x01\x2C"s +
                value300);
  const std::string value127(127, 'z');
  EXPECT_EQ(EqualityAssertionValue("", value127), "\xA3\x81\x83\x04\x00\x04\x7F"s + value127);
}

TEST(ControlValuesTest, ThePostReadRequestIsASequenceOfDescriptions) {
  EXPECT_EQ(PostReadRequestValue({"entryCSN", "modifyTimestamp"}),
            "\x30\x1B\x04\x08"
            "entryCSN\x04\x0F"
            "modifyTimestamp"s);
  EXPECT_EQ(PostReadRequestValue({}), "\x30\x00"s);
  EXPECT_EQ(PostReadRequestValue({""}), "\x30\x02\x04\x00"s);
}

// A SearchResultEntry as a server answers the post-read control.
std::string Entry(const std::string& attributes) {
  return Tlv('\x64', Tlv('\x04', "cn=a,o=O") + Tlv('\x30', attributes));
}

std::string Attribute(const std::string& type, const std::vector<std::string>& values) {
  std::string vals;
  for (const std::string& value : values) vals += Tlv('\x04', value);
  return Tlv('\x30', Tlv('\x04', type) + Tlv('\x31', vals));
}

TEST(ControlValuesTest, ThePostReadAnswerGivesTheValuesOfTheTypeAskedFor) {
  const std::string answer =
      Entry(Attribute("entryCSN", {"20261219000000.000000Z#000000#000#000000"}) +
            Attribute("member", {"cn=b", "cn=c"}) + Attribute("description", {}));
  struct Case {
    std::string type;
    std::vector<std::string> values;
  };
  const Case cases[] = {
      {"entryCSN", {"20261219000000.000000Z#000000#000#000000"}},
      {"ENTRYcsn", {"20261219000000.000000Z#000000#000#000000"}},
      {"member", {"cn=b", "cn=c"}},
      {"description", {}},
      {"modifyTimestamp", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    std::vector<std::string> values{"left over"};
    ASSERT_TRUE(PostReadValues(answer, c.type, values));
    EXPECT_EQ(values, c.values);
  }
  // An entry of no attributes; values of any bytes.
  std::vector<std::string> values;
  ASSERT_TRUE(PostReadValues(Entry(""), "entryCSN", values));
  EXPECT_TRUE(values.empty());
  ASSERT_TRUE(PostReadValues(Entry(Attribute("x", {"\0\xff"s})), "x", values));
  EXPECT_EQ(values, std::vector<std::string>{"\0\xff"s});
}

TEST(ControlValuesTest, LongFormLengthsOfAnyWidthAreRead) {
  // Every length in the four-byte long form, as some servers write all of them.
  const std::string answer =
      "\x64\x84\x00\x00\x00\x23"
      "\x04\x84\x00\x00\x00\x00"
      "\x30\x84\x00\x00\x00\x17"
      "\x30\x84\x00\x00\x00\x11"
      "\x04\x81\x01x"
      "\x31\x84\x00\x00\x00\x07"
      "\x04\x82\x00\x03"
      "abc"s;
  std::vector<std::string> values;
  ASSERT_TRUE(PostReadValues(answer, "x", values));
  EXPECT_EQ(values, std::vector<std::string>{"abc"});
  const std::string big(300, 'q');
  const std::string bigAnswer =
      "\x64\x82\x01\x41\x04\x00\x30\x82\x01\x3B\x30\x82\x01\x37\x04\x01x"
      "\x31\x82\x01\x30\x04\x82\x01\x2C"s +
      big;
  ASSERT_EQ(bigAnswer.size(), 0x141 + 4u);
  ASSERT_TRUE(PostReadValues(bigAnswer, "x", values));
  EXPECT_EQ(values, std::vector<std::string>{big});
}

TEST(ControlValuesTest, AnswersCutShortOrMalformedAreRefused) {
  const std::string answer = Entry(Attribute("entryCSN", {"csn"}) + Attribute("cn", {"a", "b"}));
  std::vector<std::string> values;
  ASSERT_TRUE(PostReadValues(answer, "cn", values));
  // Every prefix of a good answer is cut short somewhere.
  for (std::size_t size = 0; size < answer.size(); ++size) {
    SCOPED_TRACE(size);
    values = {"left over"};
    EXPECT_FALSE(PostReadValues(answer.substr(0, size), "cn", values));
    EXPECT_TRUE(values.empty());
  }
  const std::string malformed[] = {
      answer + "\x00"s,                                    // bytes after the entry
      "\x30"s + answer.substr(1),                          // not a SearchResultEntry
      "\x64\x80"s + answer.substr(2) + "\x00\x00"s,        // indefinite length
      "\x64\x85\x00\x00\x00\x00\x0A"s + answer.substr(2),  // a length of five bytes
      "\x64\xFF"s + answer.substr(2),                      // a length of 127 bytes
      "\x64\x84\xFF\xFF\xFF\xFF"s + answer.substr(2),      // longer than what follows
      Tlv('\x64', Tlv('\x04', "cn=a") + Tlv('\x31', "")),  // attributes not a SEQUENCE
      Tlv('\x64', Tlv('\x04', "cn=a")),                    // no attributes
      Tlv('\x64', Tlv('\x04', "cn=a") + Tlv('\x30', "") + Tlv('\x30', "")),       // more after them
      Entry(Tlv('\x30', Tlv('\x04', "cn") + Tlv('\x30', Tlv('\x04', "a")))),      // vals no SET
      Entry(Tlv('\x30', Tlv('\x04', "cn"))),                                      // no vals
      Entry(Tlv('\x30', Tlv('\x04', "cn") + Tlv('\x31', Tlv('\x02', "\x01")))),   // an INTEGER
      Entry(Tlv('\x30', Tlv('\x04', "cn") + Tlv('\x31', "") + Tlv('\x04', ""))),  // more after
      Entry(Tlv('\x04', "cn")),                                 // an attribute not a SEQUENCE
      Entry(Attribute("cn", {"a"}) + "\x30"s),                  // a partial attribute after one
      Entry(Tlv('\x30', Tlv('\x31', "") + Tlv('\x04', "cn"))),  // the parts in the wrong order
  };
  for (const std::string& bytes : malformed) {
    values = {"left over"};
    EXPECT_FALSE(PostReadValues(bytes, "cn", values));
    EXPECT_TRUE(values.empty());
  }
}

}  // namespace
}  // namespace dsvalcpy::ldap
