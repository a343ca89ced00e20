// DSVALCPY_TREE as exactly one LDAP URL, and the connection URI built from its parts.

#include "ldap/ldap_url.h"

#include <gtest/gtest.h>

#include <string>

#include "ldap/ldap_result_codes.h"

namespace dsvalcpy::ldap {
namespace {

struct UrlCase {
  std::string text;
  std::string connection;  // empty: refused with kLdapBadUri
  std::string dn;
};

TEST(LdapUrlTest, OneUrlWithADnOfAnyLengthOrNothing) {
  const UrlCase cases[] = {
      {"ldap://host/dc=test,dc=example", "ldap://host/", "dc=test,dc=example"},
      {"ldap://host:389/ou=People,o=Test", "ldap://host:389/", "ou=People,o=Test"},
      {"LDAPS://Host.Example.NET:636/DC=test,DC=example", "ldaps://Host.Example.NET:636/",
       "DC=test,DC=example"},
      {"ldap://host/o=University%20of%20Michigan,c=US", "ldap://host/",
       "o=University of Michigan,c=US"},
      {"ldap://127.0.0.1:3890/ou=OU%2Co=O", "ldap://127.0.0.1:3890/", "ou=OU,o=O"},
      {"ldap://[::1]:3890/o=O", "ldap://[::1]:3890/", "o=O"},
      {"ldapi://%2Frun%2Fslapd%2Fldapi/o=O", "ldapi://%2Frun%2Fslapd%2Fldapi/", "o=O"},
      {"ldapi://", "ldapi:///", ""},
      {"ldap://host", "ldap://host/", ""},
      {"ldap://host/", "ldap://host/", ""},
      {"ldap:///o=O", "ldap:///", "o=O"},
      // More than one URL, however they are joined.
      {"ldap://127.0.0.1:1/o=O ldap://remote:389/o=O", "", ""},
      {"ldap://127.0.0.1:1 ldap://remote:389", "", ""},
      {"ldap://127.0.0.1:1/o=O,ldap://remote:389/o=O", "", ""},
      {"ldap://127.0.0.1:1,ldap://remote:389", "", ""},
      {"ldap://127.0.0.1,remote", "", ""},
      {"ldap://127.0.0.1:1\tldap://remote", "", ""},
      {"ldap://host/o=O ", "", ""},
      {" ldap://host/o=O", "", ""},
      // Malformed parts.
      {"ldap://host:0/o=O", "", ""},
      {"ldap://host:65536", "", ""},
      {"ldap://host:/o=O", "", ""},
      {"ldap://host:38x9", "", ""},
      {"ldapi://%2Frun%2Fldapi:389", "", ""},
      {"ldapi://%2Grun", "", ""},
      // An escaped NUL would cut the decoded socket path short: /run/a, not /run/a<NUL>b.
      {"ldapi://%2Frun%2Fa%00b/o=O", "", ""},
      {"ldapi://%2Frun%2Fldapi%00", "", ""},
      // Any other escape in a socket path stays as written, for libldap to decode.
      {"ldapi://%2Frun%2Fa%01%7Fb%2C%20c/o=O", "ldapi://%2Frun%2Fa%01%7Fb%2C%20c/", "o=O"},
      {"ldap://ho%73t", "", ""},
      {"ldap://[::1", "", ""},
      {"ldap://host/o=O%", "", ""},
      {"ldap://host/o=O%2", "", ""},
      {"ldap://host/o=O%00", "", ""},
      {"ldap://host/not%20a%20dn", "", ""},
      {"ldap://host/o=O?", "", ""},
      {"ldap://host/o=O??base", "", ""},
      {"ldap://host/o=O??base?(cn=x)", "", ""},
      {"ldap://host?cn", "", ""},
      {"http://host/o=O", "", ""},
      {"ldap:/host", "", ""},
      {"", "", ""},
  };
  for (const UrlCase& c : cases) {
    SCOPED_TRACE(c.text);
    LdapUrl url;
    const ResultCode code = ParseLdapUrl(c.text, url);
    if (c.connection.empty()) {
      EXPECT_EQ(code, kLdapBadUri);
      continue;
    }
    ASSERT_EQ(code, 0);
    EXPECT_EQ(ConnectionUri(url), c.connection);
    EXPECT_EQ(url.dn, c.dn);
  }
}

}  // namespace
}  // namespace dsvalcpy::ldap
