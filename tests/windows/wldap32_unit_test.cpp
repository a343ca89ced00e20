// The pure parts of the layer over the system's LDAP client: how its result codes read as
// the tree's, and how the connection URI reads as a host and a port.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "ldap/ldap_client.h"
#include "ldap/wldap32/connection_address.h"
#include "ldap/wldap32/result_codes.h"

namespace dsvalcpy::ldap::wldap32 {
namespace {

struct CodeCase {
  std::uint32_t system;
  int tree;
};

// The system's codes (winldap.h's values) and what the tree reads.
const CodeCase kCodes[] = {
    {0x00, ldap_codes::kSuccess},
    {0x01, ldap_codes::kOperationsError},
    {0x04, ldap_codes::kSizeLimitExceeded},
    {0x0a, ldap_codes::kReferral},
    {0x10, ldap_codes::kNoSuchAttribute},
    {0x20, ldap_codes::kNoSuchObject},
    {0x31, ldap_codes::kInvalidCredentials},
    {0x41, ldap_codes::kObjectClassViolation},
    {0x50, ldap_codes::kOther},  // the server's "other"
    {0x51, ldap_codes::kServerDown},
    {0x52, ldap_codes::kLocalError},
    {0x53, ldap_codes::kEncodingError},
    {0x54, ldap_codes::kDecodingError},
    {0x55, ldap_codes::kTimeout},
    {0x56, ldap_codes::kAuthUnknown},
    {0x57, ldap_codes::kFilterError},
    {0x58, -8},  // the user cancelled
    {0x59, ldap_codes::kParameterError},
    {0x5a, ldap_codes::kNoMemory},
    {0x5b, ldap_codes::kConnectError},
    {0x5c, ldap_codes::kNotSupported},
    {0x5d, ldap_codes::kControlNotFound},
    {0x5e, ldap_codes::kNoResults},
    {0x5f, -15},  // more results to return
    {0x60, -16},  // a loop of referrals
    {0x61, -17},  // too many referrals
    {0x62, 0x62},
    {0x76, 0x76},  // the server's "cancelled"
    {0x7a, ldap_codes::kAssertionFailed},
    // The client's own codes as some clients hand them on: negative already.
    {0xffffffffu, ldap_codes::kServerDown},
    {0xfffffff5u, ldap_codes::kConnectError},
    {0xffffffefu, -17},
    {0xffffffeeu, ldap_codes::kLocalError},  // no code of a server, nor of a client
    {0x80000000u, ldap_codes::kLocalError},
};

TEST(Wldap32ResultCodesTest, ReadsTheSystemsCodesAsTheTreesCodes) {
  for (const CodeCase& c : kCodes) EXPECT_EQ(LdapCodeOf(c.system), c.tree) << std::hex << c.system;
}

struct UriCase {
  const char* uri;
  bool ok;
  ConnectionAddress::Scheme scheme;
  const char* host;
  unsigned port;
};

using Scheme = ConnectionAddress::Scheme;
const UriCase kUris[] = {
    {"ldap://127.0.0.1:3890/", true, Scheme::kLdap, "127.0.0.1", 3890},
    {"ldap://127.0.0.1:3890", true, Scheme::kLdap, "127.0.0.1", 3890},
    {"ldap://server.example.org/", true, Scheme::kLdap, "server.example.org", 389},
    {"ldaps://server.example.org/", true, Scheme::kLdaps, "server.example.org", 636},
    {"ldaps://server.example.org:6360/", true, Scheme::kLdaps, "server.example.org", 6360},
    {"ldap:///", true, Scheme::kLdap, "localhost", 389},
    {"ldap://[::1]:3890/", true, Scheme::kLdap, "::1", 3890},
    {"ldap://[::1]/", true, Scheme::kLdap, "::1", 389},
    {"ldapi://%2Ftmp%2Fldapi/", true, Scheme::kLdapi, "%2Ftmp%2Fldapi", 0},
    {"ldap://host:65535/", true, Scheme::kLdap, "host", 65535},
    {"ldap://host:65536/", false, Scheme::kLdap, "", 0},
    {"ldap://host:0/", false, Scheme::kLdap, "", 0},
    {"ldap://host:/", false, Scheme::kLdap, "", 0},
    {"ldap://host:38x/", false, Scheme::kLdap, "", 0},
    {"ldap://::1/", false, Scheme::kLdap, "", 0},
    {"ldap://[::1/", false, Scheme::kLdap, "", 0},
    {"ldap://[::1]x/", false, Scheme::kLdap, "", 0},
    {"ldap://host/o=O", false, Scheme::kLdap, "", 0},
    {"http://host/", false, Scheme::kLdap, "", 0},
    {"LDAP://host/", false, Scheme::kLdap, "", 0},
    {"host:389", false, Scheme::kLdap, "", 0},
};

TEST(Wldap32ConnectionUriTest, ReadsTheHostAndPortOfAConnectionUri) {
  for (const UriCase& c : kUris) {
    ConnectionAddress address;
    ASSERT_EQ(ParseConnectionUri(c.uri, address), c.ok) << c.uri;
    if (!c.ok) continue;
    EXPECT_EQ(address.scheme, c.scheme) << c.uri;
    EXPECT_EQ(address.host, c.host) << c.uri;
    EXPECT_EQ(address.port, c.port) << c.uri;
  }
}

}  // namespace
}  // namespace dsvalcpy::ldap::wldap32
