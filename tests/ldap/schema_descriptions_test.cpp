// Attribute type and object class descriptions as servers write them, read field by field,
// and the texts that are no description.

#include "ldap/schema_descriptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dsvalcpy::ldap {
namespace {

using namespace std::string_literals;
using Names = std::vector<std::string>;

// A parsed attribute type as one line, every field the tree reads.
std::string Shown(const AttributeTypeDescription& type) {
  // The names are gathered first, each in angle brackets, so that an empty name or one with a
  // blank inside still shows. NAME ( '' 'c n' ) gives <><c n>, while a type with no names gives
  // nothing after names=.
  std::string names;
  for (const std::string& name : type.names) names += "<" + name + ">";
  // The oid, names, sup, eq and syntax parts are printed even when empty, so a field that was not
  // given reads as sup= or syntax={0}. The single, nomod and usage parts appear only when set.
  // USAGE userApplications is expected to leave usage empty, so it adds nothing to the line.
  return type.oid + " names=" + names + " sup=" + type.superior + " eq=" + type.equality +
         " syntax=" + type.syntax + "{" + std::to_string(type.syntaxLength) + "}" +
         (type.singleValue ? " single" : "") + (type.noUserModification ? " nomod" : "") +
         (type.usage.empty() ? "" : " usage=" + type.usage);
}

// One text and the line Shown must make of it. An empty line can mark a refused text because Shown
// puts at least its field labels into its result, so no parsed type could be mistaken for one.
struct TypeCase {
  std::string text;
  std::string shown;  // empty: does not parse
};

// Runs one table through ParseAttributeTypeDescription: the accepted texts come first, each
// compared as a whole line through Shown, so a field that is filled by mistake fails a case just
// as a missing one does. The refused texts follow and are checked by the return value alone.
TEST(SchemaDescriptionsTest, AttributeTypesReadAsServersWriteThem) {
  // Small differences decide a case. A length must touch its OID: 1.2{32 without its closing brace
  // still parses, with no syntax and length 32, while 1.2 {3} is refused. SYNTAX with nothing
  // after it is refused too. The last text needs its s suffix: as a plain C string it would end at
  // the zero byte, and the case would test an unclosed description instead.
  const TypeCase cases[] = {
      // As RFC 4512 writes them.
      {"( 2.5.4.41 NAME 'name' EQUALITY caseIgnoreMatch SUBSTR caseIgnoreSubstringsMatch "
       "SYNTAX 1.3.6.1.4.1.1466.115.121.1.15{32768} )",
       "2.5.4.41 names=<name> sup= eq=caseIgnoreMatch syntax=1.3.6.1.4.1.1466.115.121.1.15{32768}"},
      {"( 2.5.4.3 NAME ( 'cn' 'commonName' ) DESC 'RFC4519: common name(s)' SUP name )",
       "2.5.4.3 names=<cn><commonName> sup=name eq= syntax={0}"},
      {"( 2.5.18.1 NAME 'createTimestamp' EQUALITY generalizedTimeMatch ORDERING "
       "generalizedTimeOrderingMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.24 SINGLE-VALUE "
       "NO-USER-MODIFICATION USAGE directoryOperation )",
       "2.5.18.1 names=<createTimestamp> sup= eq=generalizedTimeMatch "
       "syntax=1.3.6.1.4.1.1466.115.121.1.24{0} single nomod usage=directoryOperation"},
      {"( 1.2 USAGE userApplications OBSOLETE COLLECTIVE )", "1.2 names= sup= eq= syntax={0}"},
      // Extensions are passed over, one value or several.
      {"( 2.5.4.4 NAME ( 'sn' 'surname' ) SUP name X-ORIGIN 'RFC 4519' "
       "X-DEPRECATED ( 'a' 'b' ) )",
       "2.5.4.4 names=<sn><surname> sup=name eq= syntax={0}"},
      // Quoted syntaxes, quoted with a length; fields out of order; keywords in any case;
      // no blanks where a quote or parenthesis ends a token, or after a numeric OID.
      {"( 1.2.840.113556.1.4.221 NAME 'sAMAccountName' SYNTAX '1.3.6.1.4.1.1466.115.121.1.15' "
       "SINGLE-VALUE )",
       "1.2.840.113556.1.4.221 names=<sAMAccountName> sup= eq= "
       "syntax=1.3.6.1.4.1.1466.115.121.1.15{0} single"},
      {"( 2.16.840.1.113730.3.1.1 NAME 'carLicense' DESC 'x' SYNTAX "
       "'1.3.6.1.4.1.1466.115.121.1.15{64}' X-ORIGIN 'RFC 2798' )",
       "2.16.840.1.113730.3.1.1 names=<carLicense> sup= eq= "
       "syntax=1.3.6.1.4.1.1466.115.121.1.15{64}"},
      {"( 1.2 SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 NAME 'late' )",
       "1.2 names=<late> sup= eq= syntax=1.3.6.1.4.1.1466.115.121.1.15{0}"},
      {"(1.2 name('a''b')desc 'x'single-value)", "1.2 names=<a><b> sup= eq= syntax={0} single"},
      {"( 1.2NAME 'glued' )", "1.2 names=<glued> sup= eq= syntax={0}"},
      {"(\t1.2\nNAME\t'tabs'\n)", "1.2 names=<tabs> sup= eq= syntax={0}"},
      // OIDs as names, OID macros; any name between quotes, none at all.
      {"( cn-oid NAME 'x' SUP name EQUALITY a_b SYNTAX DirectoryString )",
       "cn-oid names=<x> sup=name eq=a_b syntax=DirectoryString{0}"},
      {"( myOID:1.2 NAME ( '' 'c n' ) )", "myOID:1.2 names=<><c n> sup= eq= syntax={0}"},
      {"( 1.2 NAME ( ) )", "1.2 names= sup= eq= syntax={0}"},
      // A SYNTAX that breaks off takes what stands there, mostly nothing.
      {"( 1.2 SYNTAX '1.2 NAME 'x' )", "1.2 names=<x> sup= eq= syntax={0}"},
      {"( 1.2 SYNTAX 1.2{32 )", "1.2 names= sup= eq= syntax={32}"},
      // What follows the closing parenthesis is not read.
      {"( 1.2 NAME 'x' ) junk", "1.2 names=<x> sup= eq= syntax={0}"},
      // No description.
      {"", ""},
      {" ( 1.2 )", ""},
      {"1.2 NAME 'x' )", ""},
      {"( 1.2 NAME 'x'", ""},
      {"( )", ""},
      {"( NAME 'x' )", ""},
      {"( '1.2' NAME 'x' )", ""},
      {"( 1.2. NAME 'x' )", ""},
      {"( 1.2a NAME 'x' )", ""},
      {"( 1.2 NAME x )", ""},
      {"( 1.2 NAME ( 'a' $ 'b' ) )", ""},
      {"( 1.2 NAME 'a' NAME 'b' )", ""},
      {"( 1.2 SINGLE-VALUE SINGLE-VALUE )", ""},
      {"( 1.2 SUP 'name' )", ""},
      {"( 1.2 SUP a{3} )", ""},
      {"( 1.2 DESC x )", ""},
      {"( 1.2 USAGE bogus )", ""},
      {"( 1.2 SYNTAX )", ""},
      {"( 1.2 SYNTAX 1.2 {3} )", ""},
      {"( 1.2 SYNTAX '1' ", ""},
      {"( 1.2 x-a 'lower case extension' )", ""},
      {"( x-a NAME 'b' )", ""},
      {"( 1.2 X-A unquoted )", ""},
      {"( 1.2 BOGUS )", ""},
      {"( 1.2 NAME 'x' \0 )"s, ""},
  };
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.text);
    // Declared inside the loop, so that each text starts from empty fields and nothing left by the
    // case before can make this one pass.
    AttributeTypeDescription type;
    // An assertion, not an expectation: when the parser's verdict is wrong the fields mean
    // nothing, so the test stops here, with the text named by the trace above.
    ASSERT_EQ(ParseAttributeTypeDescription(c.text, type), !c.shown.empty());
    // After a refusal the contents of type are not looked at, so the parser is free to leave it
    // partly filled.
    if (!c.shown.empty()) {
      EXPECT_EQ(Shown(type), c.shown);
    }
  }
}

// One text and the fields it must give. Unlike TypeCase it needs a flag of its own for refused
// texts, since empty lists and a structural kind are also what a valid description can give.
struct ClassCase {
  std::string text;
  bool parses;
  std::string oid;
  Names names;
  Names superiors;
  // In the refused rows this is only a filler, like the empty lists beside it; the loop leaves
  // before comparing it.
  ObjectClassKind kind;
  Names must;
  Names may;
};

// Compares the fields one by one instead of as a line, so a single run reports each field of a
// case that differs.
TEST(SchemaDescriptionsTest, ObjectClassesReadAsServersWriteThem) {
  using enum ObjectClassKind;
  // The dollar sign is a separator only inside parentheses, with or without blanks around it: (
  // 'top' $ x$y ) gives top, x and y, while a bare top$x is refused. So are two names with no
  // dollar between them and a dollar with no name after it. Superiors may be quoted here, but a
  // quoted name after MUST is refused, and so is a second kind or a second MUST.
  const ClassCase cases[] = {
      {"( 2.5.6.6 NAME 'person' DESC 'RFC2256' SUP top STRUCTURAL MUST ( sn $ cn ) "
       "MAY ( userPassword $ telephoneNumber ) )",
       true,
       "2.5.6.6",
       {"person"},
       {"top"},
       kStructural,
       {"sn", "cn"},
       {"userPassword", "telephoneNumber"}},
      {"( 2.5.6.0 NAME 'top' ABSTRACT MUST objectClass )",
       true,
       "2.5.6.0",
       {"top"},
       {},
       kAbstract,
       {"objectClass"},
       {}},
      {"( 1.3.6.1.4.1.1466.344 NAME 'dcObject' SUP top AUXILIARY MUST dc )",
       true,
       "1.3.6.1.4.1.1466.344",
       {"dcObject"},
       {"top"},
       kAuxiliary,
       {"dc"},
       {}},
      // No kind is structural; superiors quoted, several, or none in parentheses.
      {"( 2.25.1 NAME ( 'a' 'b' ) SUP ( 'top' $ x$y ) X-ORIGIN 'user' )",
       true,
       "2.25.1",
       {"a", "b"},
       {"top", "x", "y"},
       kStructural,
       {},
       {}},
      {"( 2.25.2 SUP ( ) MAY (a) )", true, "2.25.2", {}, {}, kStructural, {}, {"a"}},
      {"( 2.25.3 auxiliary may a )", true, "2.25.3", {}, {}, kAuxiliary, {}, {"a"}},
      // No description.
      {"( 2.25.4 ABSTRACT STRUCTURAL )", false, "", {}, {}, kStructural, {}, {}},
      {"( 2.25.5 MUST cn MUST sn )", false, "", {}, {}, kStructural, {}, {}},
      {"( 2.25.6 MUST 'cn' )", false, "", {}, {}, kStructural, {}, {}},
      {"( 2.25.7 SUP ( top x ) )", false, "", {}, {}, kStructural, {}, {}},
      {"( 2.25.8 SUP ( top $ ) )", false, "", {}, {}, kStructural, {}, {}},
      {"( 2.25.9 SUP top$x )", false, "", {}, {}, kStructural, {}, {}},
      {"( 2.25.10 SYNTAX x )", false, "", {}, {}, kStructural, {}, {}},
      {"( STRUCTURAL )", false, "", {}, {}, kStructural, {}, {}},
      {"( 2.25.11 MAY ( a $ b )", false, "", {}, {}, kStructural, {}, {}},
  };
  for (const ClassCase& c : cases) {
    SCOPED_TRACE(c.text);
    ObjectClassDescription parsed;
    ASSERT_EQ(ParseObjectClassDescription(c.text, parsed), c.parses);
    // A refused text has no fields worth comparing; the loop goes on to the next row.
    if (!c.parses) continue;
    EXPECT_EQ(parsed.oid, c.oid);
    // The lists are compared in order, so the parser must keep the names as the text has them:
    // MUST ( sn $ cn ) has to give sn before cn.
    EXPECT_EQ(parsed.names, c.names);
    EXPECT_EQ(parsed.superiors, c.superiors);
    // Rows without a kind keyword rely on this check to show that the parser settles on
    // kStructural by itself.
    EXPECT_EQ(parsed.kind, c.kind);
    EXPECT_EQ(parsed.must, c.must);
    EXPECT_EQ(parsed.may, c.may);
  }
}

}  // namespace
}  // namespace dsvalcpy::ldap
