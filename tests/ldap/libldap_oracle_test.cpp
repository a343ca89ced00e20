// The tree's own DN, subschema and BER code against libldap's on this system, which serves
// here only as an oracle: the same DNs read into the same RDNs and written back to the same
// text, the same descriptions read into the same fields, and the same control values
// encoded to the same bytes.

#include <gtest/gtest.h>
#include <lber.h>
#include <ldap.h>
#include <ldap_schema.h>

#include <string>
#include <string_view>
#include <vector>

#include "ldap/control_values.h"
#include "ldap/dn_syntax.h"
#include "ldap/schema_descriptions.h"

namespace dsvalcpy::ldap {
namespace {

using namespace std::string_literals;

// Renders what the two libraries read from one input as text in a common layout and compares the
// strings, so a failed check prints the part that differs. The helpers come in pairs, ours and
// libldap's, which must keep the same layout and the same words for a refusal. Control values are
// compared as raw bytes instead, and the last test runs the other way: libldap encodes an entry
// and the tree's code decodes it. The tests share no state, and results that libldap allocates are
// copied into strings before they are freed.
std::string_view ViewOf(const berval& text) { return {text.bv_val, text.bv_len}; }

// libldap's reading of `text`, written as dn_syntax_test.cpp shows a DN, and its writing of
// it back; "no DN" when it does not parse, "not written" when it will not write it.
std::pair<std::string, std::string> Libldap(const std::string& text) {
  // A DN without RDNs may leave this null although the call succeeds, so the loop below takes null
  // as no RDNs and not as a refusal.
  LDAPDN dn = nullptr;
  if (ldap_str2dn(text.c_str(), &dn, LDAP_DN_FORMAT_LDAPV3) != LDAP_SUCCESS) return {"no DN", ""};
  std::string shown;
  for (std::size_t i = 0; dn != nullptr && dn[i] != nullptr; ++i) {
    // A bar opens an RDN and a plus parts its values: "cn=a+sn=b,o=c" shows as
    // "|cn=[a]+sn=[b]|o=[c]". The brackets make blanks at either end of a value visible.
    shown += "|";
    for (std::size_t j = 0; dn[i][j] != nullptr; ++j) {
      const LDAPAVA& ava = *dn[i][j];
      if (j > 0) shown += "+";
      // A value given in hex is shown decoded but marked with "#", so "cn=#414243" gives
      // "|cn#[ABC]" and stays apart from "cn=ABC". Copying by length keeps the zero byte that
      // "cn=\00" decodes to.
      shown += std::string(ViewOf(ava.la_attr)) + ((ava.la_flags & LDAP_AVA_BINARY) ? "#" : "=") +
               "[" + std::string(ViewOf(ava.la_value)) + "]";
    }
  }
  char* written = nullptr;
  // What was read is returned even when writing fails, so a DN that only one side can write
  // differs in the second half of the pair alone.
  std::string text2 = "not written";
  if (ldap_dn2str(dn, &written, LDAP_DN_FORMAT_LDAPV3) == LDAP_SUCCESS && written != nullptr) {
    text2 = written;
  }
  // The text was copied above, so both results can be released here; these calls accept null.
  ldap_memfree(written);
  ldap_dnfree(dn);
  return {shown, text2};
}

std::pair<std::string, std::string> Ours(const std::string& text) {
  DnRdns dn;
  // A refusal has to give the very pair that Libldap() gives, empty second half included, or two
  // refusals would count as a mismatch.
  if (!ParseDn(text, dn)) return {"no DN", ""};
  std::string shown;
  for (const DnRdn& rdn : dn) {
    shown += "|";
    for (std::size_t j = 0; j < rdn.size(); ++j) {
      if (j > 0) shown += "+";
      shown += rdn[j].type + (rdn[j].binary ? "#" : "=") + "[" + rdn[j].value + "]";
    }
  }
  std::string written;
  // Replaces whatever a failed write left behind, so partial text is not compared.
  if (!WriteDn(dn, written)) written = "not written";
  return {shown, written};
}

TEST(LibldapOracleTest, DnsReadAndWriteAsLibldapReadsAndWritesThem) {
  // The cases go from blanks and escapes through UTF-8 that is malformed (a lone lead byte, an
  // overlong form, a surrogate, a five-byte form) to hex values, OIDs and options in types, and
  // broken syntax. No expected result is listed: a text may be read or refused, as long as both
  // sides do the same.
  const std::string texts[] = {
      "cn=Tamsk,ou=OU,o=O",
      " cn = a , o = b ",
      "\tcn\t=\na\r,o=b",
      "cn=a+sn=b+o=c,dc=x",
      "cn=a\\,b\\2cc\\2C",
      "cn=\\+\\;\\<\\>\\\"\\=\\#\\\\\\ ",
      "cn=\\ a\\ ",
      "cn=a\\  ,o=b",
      "cn=a\\\\  ",
      "cn=a\\\\\\  ",
      "cn=\xc3\xa9\\c3\\a9",
      "cn=\xe9",
      "cn=\xc0\x80",
      "cn=\xed\xa0\x80",
      "cn=\xf8\x88\x80\x80\x80",
      "cn=\\00",
      "cn=a\tb\x01\x7f",
      "cn=\ta\t",
      "cn=#414243",
      "cn=#6a6B+sn=x",
      "cn=#4142 43,o=b",
      "cn=#41 \\,o=b",
      "cn=#",
      "cn=#414",
      "cn=#41x",
      "cn=",
      "cn=,o=b",
      "2.5.4.3=a",
      "02.5=a",
      "cn;lang-en;x=a",
      "cn;x_y=a",
      "2.5.4.3;x=a",
      "1cn=a",
      "oid.2.5.4.3=a",
      "cn ;x=a",
      " ",
      "a",
      "=a",
      "cn=a,",
      "cn=a,,o=b",
      "cn=a+",
      "cn=a;o=b",
      "cn=\"a,b\"",
      "cn=a<b",
      "cn=a\\",
      "cn=a\\2",
      "cn=a\\zz",
      "cn=a=b#",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Ours(text), Libldap(text));
  }
  // Where the two differ on purpose: libldap reads "#" with no hex pair as an empty value
  // where a blank or separator follows, and writes it back as a DN it cannot read; ours
  // refuses it.
  for (const std::string text : {"cn=# ", "cn=#,o=b", "cn=x,o=# tail"}) {
    SCOPED_TRACE(text);
    // Fails if libldap comes to refuse these texts as well, in which case they fit the table
    // above.
    EXPECT_NE(Libldap(text).first, "no DN");
    EXPECT_EQ(Ours(text).first, "no DN");
  }
}

// The angle brackets tell an empty name from no name: {"", "c n"} gives "<><c n>", while an empty
// list gives "".
std::string Joined(const std::vector<std::string>& items) {
  std::string joined;
  for (const std::string& item : items) joined += "<" + item + ">";
  return joined;
}

// A null array, which stands for an absent field, joins to the same text as an empty vector.
std::string Joined(char** items) {
  std::string joined;
  for (char** item = items; item != nullptr && *item != nullptr; ++item) {
    joined += "<" + std::string(*item) + ">";
  }
  return joined;
}

// A std::string must not be built from null. An absent field becomes "", so it matches an empty
// string on our side.
std::string Text(const char* text) { return text != nullptr ? text : ""; }

// The fields the tree reads, as one line; "none" for a description without an OID.
std::string OurType(const std::string& text) {
  AttributeTypeDescription type;
  if (!ParseAttributeTypeDescription(text, type)) return "none";
  return type.oid + " " + Joined(type.names) + " sup=" + type.superior + " eq=" + type.equality +
         " syntax=" + type.syntax + (type.singleValue ? " single" : "");
}

std::string LibldapType(const std::string& text) {
  int code = 0;
  const char* error = nullptr;
  // The extra zero bytes mean that a scanner stepping past the end of a description cut short,
  // such as "SYNTAX '1", still reads zeros inside the buffer. `error` can point into this
  // temporary string, so it must not be read after this statement.
  LDAPAttributeType* type = ldap_str2attributetype((text + std::string(8, '\0')).c_str(), &code,
                                                   &error, LDAP_SCHEMA_ALLOW_ALL);
  std::string shown = "none";
  // With the leniencies switched on, a description without an OID can still give a structure, so
  // the OID is tested on its own and the structure is freed below even when "none" is returned.
  if (type != nullptr && type->at_oid != nullptr) {
    shown = std::string(type->at_oid) + " " + Joined(type->at_names) +
            " sup=" + Text(type->at_sup_oid) + " eq=" + Text(type->at_equality_oid) +
            " syntax=" + Text(type->at_syntax_oid) + (type->at_single_value ? " single" : "");
  }
  if (type != nullptr) ldap_attributetype_free(type);
  return shown;
}

// The kind is shown as a number, so reordering ObjectClassKind's enumerators would break the match
// even with correct parsing.
std::string OurClass(const std::string& text) {
  ObjectClassDescription objectClass;
  if (!ParseObjectClassDescription(text, objectClass)) return "none";
  return objectClass.oid + " " + Joined(objectClass.names) +
         " sup=" + Joined(objectClass.superiors) +
         " kind=" + std::to_string(static_cast<int>(objectClass.kind)) +
         " must=" + Joined(objectClass.must) + " may=" + Joined(objectClass.may);
}

std::string LibldapClass(const std::string& text) {
  int code = 0;
  const char* error = nullptr;
  LDAPObjectClass* objectClass = ldap_str2objectclass((text + std::string(8, '\0')).c_str(), &code,
                                                      &error, LDAP_SCHEMA_ALLOW_ALL);
  std::string shown = "none";
  if (objectClass != nullptr && objectClass->oc_oid != nullptr) {
    // libldap's kinds are 0 abstract, 1 structural, 2 auxiliary, as ObjectClassKind's.
    shown = std::string(objectClass->oc_oid) + " " + Joined(objectClass->oc_names) +
            " sup=" + Joined(objectClass->oc_sup_oids) +
            " kind=" + std::to_string(objectClass->oc_kind) +
            " must=" + Joined(objectClass->oc_at_oids_must) +
            " may=" + Joined(objectClass->oc_at_oids_may);
  }
  if (objectClass != nullptr) ldap_objectclass_free(objectClass);
  return shown;
}

// Descriptions as the servers of the tests write them, and the leniencies they need.
TEST(LibldapOracleTest, DescriptionsReadAsLibldapReadsThem) {
  // libldap keeps a length such as {64} apart from the syntax OID, so ours has to leave it out of
  // `syntax` to agree.
  const std::string types[] = {
      "( 2.5.4.41 NAME 'name' EQUALITY caseIgnoreMatch SUBSTR caseIgnoreSubstringsMatch "
      "SYNTAX 1.3.6.1.4.1.1466.115.121.1.15{32768} )",
      "( 2.5.4.3 NAME ( 'cn' 'commonName' ) DESC 'RFC4519: common name(s)' SUP name )",
      "( 2.5.18.1 NAME 'createTimestamp' EQUALITY generalizedTimeMatch SYNTAX "
      "1.3.6.1.4.1.1466.115.121.1.24 SINGLE-VALUE NO-USER-MODIFICATION USAGE "
      "directoryOperation )",
      "( 1.2.840.113556.1.4.221 NAME 'sAMAccountName' SYNTAX '1.3.6.1.4.1.1466.115.121.1.15' "
      "SINGLE-VALUE )",
      "( 2.16.840.1.113730.3.1.1 NAME 'carLicense' SYNTAX '1.3.6.1.4.1.1466.115.121.1.15{64}' "
      "X-ORIGIN 'RFC 2798' )",
      "( 2.25.1.2 NAME 'exactTitle' SUP name EQUALITY caseExactMatch )",
      "( 1.2 SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 NAME 'late' )",
      "(1.2 name('a''b')desc 'x'single-value)",
      "( 1.2NAME 'glued' )",
      "( cn-oid NAME 'x' SUP name EQUALITY a_b SYNTAX DirectoryString )",
      "( myOID:1.2 NAME ( '' 'c n' ) )",
      "( 1.2 SYNTAX '1.2 NAME 'x' )",
      "( 1.2 SYNTAX 1.2{32 )",
      "( 1.2 X-A 'a' X-A ( 'b' 'c' ) NAME 'n' )",
      "( 1.2 NAME 'x' ) junk",
      " ( 1.2 )",
      "( NAME 'x' )",
      "( '1.2' NAME 'x' )",
      "( 1.2a NAME 'x' )",
      "( 1.2 NAME 'a' NAME 'b' )",
      "( 1.2 SUP 'name' )",
      "( 1.2 USAGE bogus )",
      "( 2.25.7.4 NAME 'quotedSyntaxCutShort' SYNTAX '1",
      "( 2.25.7.5 NAME 'lengthCutShort' SYNTAX 1.3.6.1.4.1.1466.115.121.1.15{",
      "( 1.2 x-a 'lower case extension' )",
  };
  for (const std::string& text : types) {
    SCOPED_TRACE(text);
    EXPECT_EQ(OurType(text), LibldapType(text));
  }
  // The kind is shown even where no keyword gives one, as for 2.25.1, so the default kinds have to
  // agree too.
  const std::string classes[] = {
      "( 2.5.6.6 NAME 'person' SUP top STRUCTURAL MUST ( sn $ cn ) MAY ( a $ b ) )",
      "( 2.5.6.0 NAME 'top' ABSTRACT MUST objectClass )",
      "( 1.3.6.1.4.1.1466.344 NAME 'dcObject' SUP top AUXILIARY MUST dc )",
      "( 2.25.1 NAME ( 'a' 'b' ) SUP ( 'top' $ x$y ) X-ORIGIN 'user' )",
      "( 2.25.3 auxiliary may a )",
      "( 2.25.9.1 NAME 'twice' SUP ( twice $ twice ) STRUCTURAL )",
      "( 2.25.4 ABSTRACT STRUCTURAL )",
      "( 2.25.6 MUST 'cn' )",
      "( 2.25.7 SUP ( top x ) )",
      "( 2.25.9 SUP top$x )",
      "( STRUCTURAL )",
  };
  for (const std::string& text : classes) {
    SCOPED_TRACE(text);
    EXPECT_EQ(OurClass(text), LibldapClass(text));
  }
}

std::string BytesOf(const berval& value) { return {value.bv_val, value.bv_len}; }

TEST(LibldapOracleTest, ControlValuesAreTheBytesLibldapEncodes) {
  LDAP* ld = nullptr;
  // This only creates the handle that the encoder needs; a connection would be opened by the first
  // operation, and none is sent.
  ASSERT_EQ(ldap_initialize(&ld, "ldap://127.0.0.1:9"), LDAP_SUCCESS);
  // The filter text escapes every byte; the control's value holds them raw.
  const std::pair<std::string, std::string> assertions[] = {
      {"entryCSN", "20261219000000.000000Z#000000#000#000000"},
      {"cn", ""},
      {"cn", "(*)\\\0\xff"s},
      {"description", std::string(300, 'd')},
      {"x", std::string(127, 'x')},
  };
  for (const auto& [type, value] : assertions) {
    SCOPED_TRACE(type);
    std::string filter = "(" + type + "=";
    // Unescaped, the "*" would make a substring filter and the brackets would break the syntax.
    // The casts keep bytes from 0x80 up from giving a negative index: 0xff becomes "\ff".
    for (char c : value) {
      static const char kHex[] = "0123456789abcdef";
      filter += "\\";
      filter += kHex[static_cast<unsigned char>(c) >> 4];
      filter += kHex[static_cast<unsigned char>(c) & 0x0F];
    }
    filter += ")";
    berval encoded{0, nullptr};
    ASSERT_EQ(ldap_create_assertion_control_value(ld, filter.data(), &encoded), LDAP_SUCCESS);
    EXPECT_EQ(EqualityAssertionValue(type, value), BytesOf(encoded));
    // The berval itself is on the stack, so only the bytes it points to are freed.
    ber_memfree(encoded.bv_val);
  }
  ldap_unbind_ext_s(ld, nullptr, nullptr);

  const std::vector<std::string> lists[] = {
      {"entryCSN"}, {"entryCSN", "modifyTimestamp"}, {}, {std::string(200, 'a'), "b"}};
  for (const std::vector<std::string>& attributes : lists) {
    std::vector<char*> pointers;
    std::vector<std::string> copies = attributes;
    // ber_printf wants writable char pointers. They point into `copies`, which must not be resized
    // until the encoding is done.
    for (std::string& copy : copies) pointers.push_back(copy.data());
    pointers.push_back(nullptr);
    // Asks for DER, where a length takes its shortest form.
    BerElement* ber = ber_alloc_t(LBER_USE_DER);
    ASSERT_NE(ber, nullptr);
    // "v" reads strings up to the null pointer, so the empty list still gives a sequence, with
    // nothing in it. {"entryCSN"} gives 30 0A 04 08 and the eight letters.
    ASSERT_NE(ber_printf(ber, "{v}", pointers.data()), -1);
    berval* flat = nullptr;
    ASSERT_EQ(ber_flatten(ber, &flat), 0);
    EXPECT_EQ(PostReadRequestValue(attributes), BytesOf(*flat));
    ber_bvfree(flat);
    ber_free(ber, 1);
  }
}

// A SearchResultEntry that libldap encodes decodes to the values it was made of.
TEST(LibldapOracleTest, PostReadAnswersLibldapEncodesAreRead) {
  BerElement* ber = ber_alloc_t(LBER_USE_DER);
  ASSERT_NE(ber, nullptr);
  // At 400 bytes the value needs a two-byte length, and so do the elements around it.
  std::string big(400, 'b');
  char csn[] = "20261219000000.000000Z#000000#000#000000";
  char* csnValues[] = {csn, nullptr};
  char* memberValues[] = {big.data(), const_cast<char*>("cn=c"), nullptr};
  // "t" sets the tag of the outermost sequence to 0x64, a SearchResultEntry. Inside are the DN and
  // a list of attributes, each a type followed by a set of values.
  ASSERT_NE(ber_printf(ber, "t{s{{s[v]}{s[v]}}}", static_cast<ber_tag_t>(0x64), "cn=a,o=O",
                       "entryCSN", csnValues, "member", memberValues),
            -1);
  berval* flat = nullptr;
  ASSERT_EQ(ber_flatten(ber, &flat), 0);
  std::vector<std::string> values;
  // "member" comes second, so the decoder has to step over entryCSN and its values first.
  ASSERT_TRUE(PostReadValues(BytesOf(*flat), "member", values));
  EXPECT_EQ(values, (std::vector<std::string>{big, "cn=c"}));
  // The type is asked for in another case than it was encoded in, and `values` still holds the
  // members, so they have to be replaced and not added to.
  ASSERT_TRUE(PostReadValues(BytesOf(*flat), "entrycsn", values));
  EXPECT_EQ(values, std::vector<std::string>{csn});
  ber_bvfree(flat);
  ber_free(ber, 1);
}

}  // namespace
}  // namespace dsvalcpy::ldap
