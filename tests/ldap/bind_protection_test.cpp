// The rule that keeps a bind password off unprotected connections, on a table of URIs.
// Nothing here connects anywhere: the rule reads only the URI and the TLS state.

#include "ldap/bind_protection.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace dsvalcpy::ldap {
namespace {

struct Case {
  std::string uri;
  bool startTls;
  Protection protection;
};

TEST(BindProtectionTest, ProtectionFollowsSchemeHostPortAndTls) {
  const Case cases[] = {
      {"ldaps://directory.example.net", false, Protection::kTls},
      {"ldaps://10.1.2.3:636/o=O", false, Protection::kTls},
      {"ldaps://127.0.0.1:50636", false, Protection::kTls},
      {"ldapi://%2Frun%2Fslapd%2Fldapi", false, Protection::kSocket},
      {"ldapi://", false, Protection::kSocket},
      // Loopback below 1024 (389 when no port is given): only the system's own services
      // may listen there.
      {"ldap://127.0.0.1", false, Protection::kLocal},
      {"ldap://127.0.0.1:389", false, Protection::kLocal},
      {"ldap://127.0.0.1:1023", false, Protection::kLocal},
      {"ldap://127.255.0.9/o=O", false, Protection::kLocal},
      {"ldap://[::1]:636", false, Protection::kLocal},
      {"ldap://[::ffff:127.0.0.1]", false, Protection::kLocal},
      {"ldap://localhost", false, Protection::kLocal},
      {"LDAP://LOCALHOST:389", false, Protection::kLocal},
      // Loopback from 1024 on: any local user may be listening there instead of the server.
      {"ldap://127.0.0.1:1024", false, Protection::kNone},
      {"ldap://127.0.0.1:47330/o=O", false, Protection::kNone},
      {"ldap://[::1]:3890", false, Protection::kNone},
      {"ldap://localhost:3890", false, Protection::kNone},
      {"ldap://127.0.0.1:47330", true, Protection::kTls},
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
    EXPECT_EQ(ConnectionProtection(c.uri, c.startTls, true), c.protection);
  }
}

// Where any process may listen on any port (Windows), no loopback port is the system's own:
// only TLS or a local socket protects a password there.
TEST(BindProtectionTest, NoLoopbackPortCountsWhereAnyoneMayListenOnIt) {
  const Case cases[] = {
      {"ldap://127.0.0.1", false, Protection::kNone},
      {"ldap://localhost:389", false, Protection::kNone},
      {"ldap://[::1]:636", false, Protection::kNone},
      {"ldap://127.0.0.1", true, Protection::kTls},
      {"ldaps://127.0.0.1", false, Protection::kTls},
      {"ldapi://", false, Protection::kSocket},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri + (c.startTls ? " after StartTLS" : ""));
    EXPECT_EQ(ConnectionProtection(c.uri, c.startTls, false), c.protection);
  }
}

// The loopback test reads addresses in every form RFC 4291 and the dotted quad allow, and
// takes nothing that only resembles one.
TEST(BindProtectionTest, LoopbackAddressesAreReadInEveryWrittenForm) {
  const std::pair<std::string, bool> cases[] = {
      {"127.0.0.1", true},
      {"127.1.2.3", true},
      {"0127.0.0.1", false},
      {"127.00.0.1", false},
      {"127.0.0.256", false},
      {"127.0.0", false},
      {"127.0.0.1.", false},
      {"127..0.1", false},
      {"[::1]", true},
      {"[127.0.0.1]", true},
      {"[1:2:3:4:5:6:7::]", false},
      {"[::1:2:3:4:5:6:7]", false},
      {"[::1:0:0:0:0:0:0:0]", false},
      {"[0:0:0:0:0:0:0:1]", true},
      {"[0000:0000:0000:0000:0000:0000:0000:0001]", true},
      {"[::0:1]", true},
      {"[::0.0.0.1]", true},
      {"[::ffff:127.0.0.1]", true},
      {"[::FFFF:127.9.8.7]", true},
      {"[0:0:0:0:0:ffff:127.0.0.1]", true},
      {"[::ffff:7f00:1]", true},
      {"[::ffff:8000:1]", false},
      {"[::]", false},
      {"[::1:1]", false},
      {"[1::1]", false},
      {"[::ffff:1:127.0.0.1]", false},
      {"[:::1]", false},
      {"[::1::]", false},
      {"[0:0:0:0:0:0:0:0:1]", false},
      {"[0:0:0:0:0:0:0:1:]", false},
      {"[:0:0:0:0:0:0:0:1]", false},
      {"[00000::1]", false},
      {"[::g]", false},
      {"[::ffff:127.0.0.1:0]", false},
      {"[::127.0.0.1.1]", false},
  };
  for (const auto& [host, loopback] : cases) {
    SCOPED_TRACE(host);
    EXPECT_EQ(ConnectionProtection("ldap://" + host, false, true),
              loopback ? Protection::kLocal : Protection::kNone);
  }
}

TEST(BindProtectionTest, TheSocketPathIsTheDecodedHostOfAnLdapiUri) {
  const std::pair<std::string, std::string> cases[] = {
      {"ldapi://%2Frun%2Fslapd%2Fldapi", "/run/slapd/ldapi"},
      {"ldapi://%2Ftmp%2Fa%20b%2Fldapi/o=O", "/tmp/a b/ldapi"},
      {"ldapi://relative", "relative"},
      {"ldapi://", ""},
      {"ldapi:///o=O", ""},
      {"ldap://127.0.0.1", ""},
      {"ldaps://%2Frun%2Fslapd%2Fldapi", ""},
  };
  for (const auto& [uri, path] : cases) {
    SCOPED_TRACE(uri);
    EXPECT_EQ(SocketPath(uri), path);
  }
}

}  // namespace
}  // namespace dsvalcpy::ldap
