// The tree file's own pieces: base64, and every kind of value through format and parse.

#include "dstree/tree_file.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "client/syntax_ids.h"
#include "dstree/base64.h"

namespace dsvalcpy::dstree {
namespace {

using store::ContentValue;

// The bytes sit in a std::string, so a case can hold zero bytes and values above 0x7f, and both
// directions compare at full length.
struct Base64Case {
  std::string bytes;
  std::string text;
};

class Base64Test : public testing::TestWithParam<Base64Case> {};

TEST_P(Base64Test, EncodesAndDecodesBack) {
  EXPECT_EQ(EncodeBase64(GetParam().bytes), GetParam().text);
  EXPECT_EQ(DecodeBase64(GetParam().text), GetParam().bytes);
}

// The one, two and three byte cases cover each padding length: "M" takes two "=", "MA" one, "MAP"
// none. The explicit length 4 keeps the leading zero byte, at which a plain literal would end. The
// bytes fb ff bf split into the six-bit groups 62, 63, 62, 63, which gives "+/+/", the two
// characters where the URL-safe alphabet differs.
INSTANTIATE_TEST_SUITE_P(Values, Base64Test,
                         testing::Values(Base64Case{"", ""}, Base64Case{"M", "TQ=="},
                                         Base64Case{"MA", "TUE="}, Base64Case{"MAP", "TUFQ"},
                                         Base64Case{std::string("\0\x01\x02\xff", 4), "AAEC/w=="},
                                         Base64Case{"\xfb\xff\xbf", "+/+/"},
                                         Base64Case{"first line:\r\n", "Zmlyc3QgbGluZToNCg=="}));

TEST(Base64Test, RefusesTextThatIsNotPaddedStandardBase64) {
  // Beside wrong lengths, misplaced padding, a blank and the URL-safe "-_", the last two texts
  // have stray bits under the padding. "TQ==" is the one spelling of "M": Q is 010000, while the R
  // of "TR==" is 010001, and its last four bits belong to no byte. "TUF=" does the same to "TUE="
  // with two spare bits.
  for (const char* text :
       {"A", "AAE", "AAE=A===", "AA=A", "A===", "AA==AA==", "AA AA==", "AA-_", "TR==", "TUF="}) {
    EXPECT_EQ(DecodeBase64(text), std::nullopt) << text;
  }
}

TEST(TreeFileTest, EveryKindOfValueComesBackFromItsText) {
  store::TreeContent content;
  content.context = "OU=OU.O=O";
  content.schema = {{"Badge Number", client::kSyntaxInteger},
                    {"Employee Badge", client::kSyntaxOctetString}};
  // The values are ones a text format could spoil: quotes and a two-byte UTF-8 letter, the lowest
  // 32-bit integer, octets with a zero byte, a stream ending in 0x1a, and an object with no
  // attributes at all.
  content.objects = {
      {"CN=Tamsk.OU=OU.O=O",
       "User",
       {{"Title", {{ContentValue::Kind::kText, "Eng\xc3\xa9nieur \"Lead\"", 0}}},
        {"Badge Number",
         {{ContentValue::Kind::kInteger, "", -2147483648LL},
          {ContentValue::Kind::kInteger, "", 7}}},
        {"Employee Badge", {{ContentValue::Kind::kBytes, std::string("\0\xff", 2), 0}}},
        {"Login Script", {{ContentValue::Kind::kStream, "One\r\n\x1a", 0}}}}},
      {"CN=Velder.OU=OU.O=O", "User", {}}};
  std::string text;
  std::string problem;
  ASSERT_TRUE(FormatTreeFile(content, text, problem)) << problem;
  store::TreeContent parsed;
  // This reader fails for every path, so the formatted text has to carry the stream's bytes itself
  // rather than name a file.
  const auto noFiles = [](const std::string&, std::string&) { return false; };
  ASSERT_TRUE(ParseTreeFile(text, "", noFiles, parsed, problem)) << problem;
  EXPECT_EQ(parsed, content);
  // Formatting the parsed content again must give the same text, so a file that is written, read
  // and written once more does not drift.
  std::string again;
  ASSERT_TRUE(FormatTreeFile(parsed, again, problem));
  EXPECT_EQ(again, text);
}

TEST(TreeFileTest, StreamFilesAreReadRelativeToTheTreeFile) {
  std::map<std::string, std::string> files{{"/trees/scripts/caddow.txt", "One\r\n"},
                                           {"/abs/glimmerby.txt", "line2\n"}};
  // The map is searched by the exact path, so the parser has to ask for
  // "/trees/scripts/caddow.txt", the folder joined to the relative name, and for
  // "/abs/glimmerby.txt" without the folder in front.
  const auto reader = [&](const std::string& path, std::string& bytes) {
    const auto found = files.find(path);
    if (found == files.end()) return false;
    bytes = found->second;
    return true;
  };
  const std::string text = R"({"objects": [
      {"name": "CN=Caddow", "class": "User",
       "attributes": {"Login Script": [{"stream": {"file": "scripts/caddow.txt"}}]}},
      {"name": "CN=Glimmerby", "class": "User",
       "attributes": {"Login Script": [{"stream": {"file": "/abs/glimmerby.txt"}}]}}]})";
  store::TreeContent content;
  std::string problem;
  ASSERT_TRUE(ParseTreeFile(text, "/trees", reader, content, problem)) << problem;
  ASSERT_EQ(content.objects.size(), 2u);
  EXPECT_EQ(content.objects[0].attributes[0].values[0].bytes, "One\r\n");
  EXPECT_EQ(content.objects[1].attributes[0].values[0].bytes, "line2\n");
}

TEST(TreeFileTest, TextThatIsNotUtf8CannotBeWritten) {
  store::TreeContent content;
  // The bytes 0xff and 0xfe occur nowhere in valid UTF-8.
  content.objects = {{"CN=X", "User", {{"Title", {{ContentValue::Kind::kText, "\xff\xfe", 0}}}}}};
  std::string text;
  std::string problem;
  EXPECT_FALSE(FormatTreeFile(content, text, problem));
  EXPECT_EQ(problem, "the store holds text that is not valid UTF-8, which a tree file cannot hold");
}

}  // namespace
}  // namespace dsvalcpy::dstree
