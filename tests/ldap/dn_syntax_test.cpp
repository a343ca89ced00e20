// DNs read from their text and written back, on a table of the forms servers and users
// write, and of the ones that are no DN.

#include "ldap/dn_syntax.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dsvalcpy::ldap {
namespace {

using namespace std::string_literals;

// A parsed DN written out as one line: RDNs between '|', assertions joined by '+', binary
// values marked '#', and every value's bytes between brackets.
std::string Shown(const DnRdns& dn) {
  std::string shown;
  for (const DnRdn& rdn : dn) {
    shown += "|";
    for (std::size_t i = 0; i < rdn.size(); ++i) {
      if (i > 0) shown += "+";
      shown += rdn[i].type + (rdn[i].binary ? "#" : "=") + "[" + rdn[i].value + "]";
    }
  }
  return shown;
}

struct ParseCase {
  std::string text;
  bool parses;
  std::string shown;    // the parsed DN, as Shown() writes it
  std::string written;  // WriteDn's text of the parsed DN
};

TEST(DnSyntaxTest, TextsReadAsTheRdnsTheyWriteAndWriteBackEscaped) {
  const ParseCase cases[] = {
      {"", true, "", ""},
      {"cn=a", true, "|cn=[a]", "cn=a"},
      {"cn=Tamsk,ou=OU,o=O", true, "|cn=[Tamsk]|ou=[OU]|o=[O]", "cn=Tamsk,ou=OU,o=O"},
      // Blanks around types, values and separators do not count; inside a value they do.
      {" cn = a , o = b ", true, "|cn=[a]|o=[b]", "cn=a,o=b"},
      {"\tcn\t=\na\r,o=b", true, "|cn=[a]|o=[b]", "cn=a,o=b"},
      {"cn=J. Smith,o=O", true, "|cn=[J. Smith]|o=[O]", "cn=J. Smith,o=O"},
      // Several assertions in one RDN.
      {"cn=a + sn=b,o=O", true, "|cn=[a]+sn=[b]|o=[O]", "cn=a+sn=b,o=O"},
      // Escapes, by character or by hex pair, in either case.
      {"cn=a\\,b", true, "|cn=[a,b]", "cn=a\\2Cb"},
      {"cn=a\\2cb\\2C", true, "|cn=[a,b,]", "cn=a\\2Cb\\2C"},
      {"cn=\\41\\42", true, "|cn=[AB]", "cn=AB"},
      {"cn=\\+\\;\\<\\>\\\"\\=\\#\\\\", true, "|cn=[+;<>\"=#\\]",
       "cn=\\2B\\3B\\3C\\3E\\22\\3D#\\5C"},
      {"cn=\\#a#", true, "|cn=[#a#]", "cn=\\23a#"},
      {"cn=a=b", true, "|cn=[a=b]", "cn=a\\3Db"},
      // Escaped blanks at the ends of a value count; the last unescaped one after a
      // backslash does too.
      {"cn=\\ a\\ ", true, "|cn=[ a ]", "cn=\\20a\\20"},
      {"cn=a\\  ,o=b", true, "|cn=[a ]|o=[b]", "cn=a\\20,o=b"},
      {"cn=a\\\\  ", true, "|cn=[a\\ ]", "cn=a\\5C\\20"},
      // Beyond ASCII, and bytes that are no UTF-8: read as they are, written as hex pairs
      // or not at all.
      {"cn=\xc3\xa9", true, "|cn=[\xc3\xa9]", "cn=\\C3\\A9"},
      {"cn=\\c3\\a9", true, "|cn=[\xc3\xa9]", "cn=\\C3\\A9"},
      {"cn=\xe9", true, "|cn=[\xe9]", ""},
      {"cn=\\00", true, "|cn=[\0]"s, "cn=\\00"},
      {"cn=a\tb", true, "|cn=[a\tb]", "cn=a\tb"},
      // "#hex" values: the bytes of their hex pairs; after a blank, anything up to the next
      // separator is passed over.
      {"cn=#414243", true, "|cn#[ABC]", "cn=#414243"},
      {"cn=#6a6B+sn=x", true, "|cn#[jk]+sn=[x]", "cn=#6A6B+sn=x"},
      {"cn=#4142 43,o=b", true, "|cn#[AB]|o=[b]", "cn=#4142,o=b"},
      // No hex pair: no value, wherever it stands (written back, it would end the DN in "#").
      {"cn=#,o=b", false, "", ""},
      {"cn=x,o=# tail", false, "", ""},
      {"cn=#", false, "", ""},
      {"cn=#414", false, "", ""},
      {"cn=#41x", false, "", ""},
      // Empty values.
      {"cn=", true, "|cn=[]", "cn="},
      {"cn=,o=b", true, "|cn=[]|o=[b]", "cn=,o=b"},
      // Types: descriptors (options dropped) and numeric OIDs.
      {"2.5.4.3=a", true, "|2.5.4.3=[a]", "2.5.4.3=a"},
      {"CN=A", true, "|CN=[A]", "CN=A"},
      {"given-Name2=x", true, "|given-Name2=[x]", "given-Name2=x"},
      {"cn;lang-en;x=a", true, "|cn=[a]", "cn=a"},
      {"2.5.4.3;x=a", false, "", ""},
      {"1cn=a", false, "", ""},
      {"c_n=a", false, "", ""},
      {"2.5.=a", false, "", ""},
      {"oid.2.5.4.3=a", false, "", ""},
      {"cn ;x=a", false, "", ""},
      // What is no DN.
      {" ", false, "", ""},
      {"a", false, "", ""},
      {"=a", false, "", ""},
      {"cn=a,", false, "", ""},
      {",cn=a", false, "", ""},
      {"cn=a,,o=b", false, "", ""},
      {"cn=a+", false, "", ""},
      {"cn=a;o=b", false, "", ""},
      {"cn=\"a,b\"", false, "", ""},
      {"cn=a<b", false, "", ""},
      {"cn=a>b", false, "", ""},
      {"cn=a\\", false, "", ""},
      {"cn=a\\2", false, "", ""},
      {"cn=a\\zz", false, "", ""},
      {"cn=a\0,o=b"s, false, "", ""},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    DnRdns dn;
    ASSERT_EQ(ParseDn(c.text, dn), c.parses);
    if (!c.parses) continue;
    EXPECT_EQ(Shown(dn), c.shown);
    std::string written;
    EXPECT_EQ(WriteDn(dn, written), !c.written.empty() || c.text.empty());
    EXPECT_EQ(written, c.written);
  }
}

// What a value holds is escaped so that it reads back as the same bytes, never as DN syntax.
TEST(DnSyntaxTest, ValuesAreWrittenWithWhatWouldBeSyntaxEscaped) {
  const std::pair<std::string, std::string> cases[] = {
      {"Smith, J", "cn=Smith\\2C J"},
      {"x+y", "cn=x\\2By"},
      {"#1", "cn=\\231"},
      {"1#", "cn=1#"},
      {" a ", "cn=\\20a\\20"},
      {"\ta\n", "cn=\\09a\\0A"},
      {"a\r b", "cn=a\r b"},
      {" ", "cn=\\20"},
      {"a\0b"s, "cn=a\\00b"},
      {"\x01\x7f", "cn=\x01\x7f"},
      {"\xe2\x82\xac", "cn=\\E2\\82\\AC"},
      {"\xf0\x9f\x98\x80", "cn=\\F0\\9F\\98\\80"},
      {"", "cn="},
  };
  for (const auto& [value, text] : cases) {
    SCOPED_TRACE(text);
    std::string written;
    ASSERT_TRUE(WriteDn({{{"cn", value, false}}}, written));
    EXPECT_EQ(written, text);
    DnRdns back;
    ASSERT_TRUE(ParseDn(written, back));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0][0].value, value);
  }
  // Values that are no UTF-8 (a lone continuation byte, an overlong form, a character cut
  // short) are not written.
  for (const std::string& value : {"\x80"s, "\xc0\x80"s, "\xe0\x80\x80"s, "a\xe2\x82"s, "\xfe"s}) {
    std::string written;
    EXPECT_FALSE(WriteDn({{{"cn", value, false}}}, written));
  }
  std::string written;
  ASSERT_TRUE(
      WriteDn({{{"cn", "\x01\xff", true}, {"sn", "b", false}}, {{"o", "O", false}}}, written));
  EXPECT_EQ(written, "cn=#01FF+sn=b,o=O");
}

}  // namespace
}  // namespace dsvalcpy::ldap
