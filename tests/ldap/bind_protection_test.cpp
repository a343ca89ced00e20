// The rule that keeps a bind password off unprotected connections, on a table of URIs.
// Nothing here connects anywhere: the rule reads only the URI and the TLS state.

#include "ldap/bind_protection.h"

#include <gtest/gtest.h>

#include <string>

namespace dsvalcpy::ldap {
namespace {

struct Case {
  std::string uri;
  bool startTls;
  Protection protection;
};

TEST(BindProtectionTest, ProtectionFollowsSchemeHostAndTls) {
  const Case cases[] = {
      {"ldaps://directory.example.net", false, Protection::kTls},
      {"ldaps://10.1.2.3:636/o=O", false, Protection::kTls},
      {"ldapi://%2Frun%2Fslapd%2Fldapi", false, Protection::kLocal},
      {"ldapi://", false, Protection::kLocal},
      {"ldap://127.0.0.1:3890", false, Protection::kLocal},
      {"ldap://127.255.0.9/o=O", false, Protection::kLocal},
      {"ldap://[::1]:3890", false, Protection::kLocal},
      {"ldap://[::ffff:127.0.0.1]", false, Protection::kLocal},
      {"ldap://localhost", false, Protection::kLocal},
      {"LDAP://LOCALHOST:389", false, Protection::kLocal},
      {"ldap://directory.example.net", false, Protection::kNone},
      {"ldap://directory.example.net", true, Protection::kTls},
      {"ldap://10.0.0.5", false, Protection::kNone},
      {"ldap://192.168.1.1:389", false, Protection::kNone},
      {"ldap://128.0.0.1", false, Protection::kNone},
      {"ldap://126.255.255.255", false, Protection::kNone},
      {"ldap://127.0.0.1.example.net", false, Protection::kNone},
      {"ldap://localhost.example.net", false, Protection::kNone},
      {"ldap://[::2]", false, Protection::kNone},
      {"ldap://[::ffff:10.0.0.1]", false, Protection::kNone},
      // Without a host the library's configured default is used, wherever that is.
      {"ldap:///o=O", false, Protection::kNone},
      {"ldap://", false, Protection::kNone},
      // Lists and other text are not one URI.
      {"ldap://127.0.0.1 ldap://directory.example.net", false, Protection::kNone},
      {"ldap://127.0.0.1,ldap://directory.example.net", false, Protection::kNone},
      {"/home/user/tree.db", false, Protection::kNone},
      {"", true, Protection::kNone},
      {"http://127.0.0.1", false, Protection::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri + (c.startTls ? " after StartTLS" : ""));
    EXPECT_EQ(ConnectionProtection(c.uri, c.startTls), c.protection);
    EXPECT_EQ(PasswordBindAllowed(c.uri, c.startTls), c.protection != Protection::kNone);
  }
}

}  // namespace
}  // namespace dsvalcpy::ldap
