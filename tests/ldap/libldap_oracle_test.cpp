// The tree's own DN and BER code against libldap's on this system, which serves here only as
// an oracle: the same DNs read into the same RDNs and written back to the same text, and the
// same control values encoded to the same bytes.

#include <gtest/gtest.h>
#include <lber.h>
#include <ldap.h>

#include <string>
#include <string_view>
#include <vector>

#include "ldap/control_values.h"
#include "ldap/dn_syntax.h"

namespace dsvalcpy::ldap {
namespace {

using namespace std::string_literals;

std::string_view ViewOf(const berval& text) { return {text.bv_val, text.bv_len}; }

// libldap's reading of `text`, written as dn_syntax_test.cpp shows a DN, and its writing of
// it back; "no DN" when it does not parse, "not written" when it will not write it.
std::pair<std::string, std::string> Libldap(const std::string& text) {
  LDAPDN dn = nullptr;
  if (ldap_str2dn(text.c_str(), &dn, LDAP_DN_FORMAT_LDAPV3) != LDAP_SUCCESS) return {"no DN", ""};
  std::string shown;
  for (std::size_t i = 0; dn != nullptr && dn[i] != nullptr; ++i) {
    shown += "|";
    for (std::size_t j = 0; dn[i][j] != nullptr; ++j) {
      const LDAPAVA& ava = *dn[i][j];
      if (j > 0) shown += "+";
      shown += std::string(ViewOf(ava.la_attr)) + ((ava.la_flags & LDAP_AVA_BINARY) ? "#" : "=") +
               "[" + std::string(ViewOf(ava.la_value)) + "]";
    }
  }
  char* written = nullptr;
  std::string text2 = "not written";
  if (ldap_dn2str(dn, &written, LDAP_DN_FORMAT_LDAPV3) == LDAP_SUCCESS && written != nullptr) {
    text2 = written;
  }
  ldap_memfree(written);
  ldap_dnfree(dn);
  return {shown, text2};
}

std::pair<std::string, std::string> Ours(const std::string& text) {
  DnRdns dn;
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
  if (!WriteDn(dn, written)) written = "not written";
  return {shown, written};
}

TEST(LibldapOracleTest, DnsReadAndWriteAsLibldapReadsAndWritesThem) {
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
      "cn=# ",
      "cn=#,o=b",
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
}

std::string BytesOf(const berval& value) { return {value.bv_val, value.bv_len}; }

TEST(LibldapOracleTest, ControlValuesAreTheBytesLibldapEncodes) {
  LDAP* ld = nullptr;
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
    ber_memfree(encoded.bv_val);
  }
  ldap_unbind_ext_s(ld, nullptr, nullptr);

  const std::vector<std::string> lists[] = {
      {"entryCSN"}, {"entryCSN", "modifyTimestamp"}, {}, {std::string(200, 'a'), "b"}};
  for (const std::vector<std::string>& attributes : lists) {
    std::vector<char*> pointers;
    std::vector<std::string> copies = attributes;
    for (std::string& copy : copies) pointers.push_back(copy.data());
    pointers.push_back(nullptr);
    BerElement* ber = ber_alloc_t(LBER_USE_DER);
    ASSERT_NE(ber, nullptr);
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
  std::string big(400, 'b');
  char csn[] = "20261219000000.000000Z#000000#000#000000";
  char* csnValues[] = {csn, nullptr};
  char* memberValues[] = {big.data(), const_cast<char*>("cn=c"), nullptr};
  ASSERT_NE(ber_printf(ber, "t{s{{s[v]}{s[v]}}}", static_cast<ber_tag_t>(0x64), "cn=a,o=O",
                       "entryCSN", csnValues, "member", memberValues),
            -1);
  berval* flat = nullptr;
  ASSERT_EQ(ber_flatten(ber, &flat), 0);
  std::vector<std::string> values;
  ASSERT_TRUE(PostReadValues(BytesOf(*flat), "member", values));
  EXPECT_EQ(values, (std::vector<std::string>{big, "cn=c"}));
  ASSERT_TRUE(PostReadValues(BytesOf(*flat), "entrycsn", values));
  EXPECT_EQ(values, std::vector<std::string>{csn});
  ber_bvfree(flat);
  ber_free(ber, 1);
}

}  // namespace
}  // namespace dsvalcpy::ldap
