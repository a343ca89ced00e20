// The layer over the system's LDAP client against a private slapd on loopback, which
// scripts/test-windows starts (loaded with tests/ldap/sample.ldif, anonymous writes allowed)
// and names in DSVALCPY_WLDAP32_SERVER as ldap://127.0.0.1:PORT; and against listeners of
// the test's own.

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
// clang-format on
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "ldap/ldap_client.h"
#include "ldap/ldap_result_codes.h"
#include "platform/system_platform.h"

namespace dsvalcpy::ldap {
namespace {

using Values = std::vector<std::string>;
using Kind = ModifyChange::Kind;
// An answer's entries as plain values, for whole comparisons: each DN with its attributes'
// descriptions and values, in the answer's order.
using Attributes = std::vector<std::pair<std::string, Values>>;
using Entries = std::vector<std::pair<std::string, Attributes>>;

Entries Plain(const std::vector<ReturnedEntry>& entries) {
  Entries plain;
  for (const ReturnedEntry& entry : entries) {
    Attributes attributes;
    for (const ReturnedAttribute& attribute : entry.attributes) {
      attributes.emplace_back(attribute.description, attribute.values);
    }
    plain.emplace_back(entry.dn, std::move(attributes));
  }
  return plain;
}

// Controls as plain values, for whole comparisons: OID, criticality, value.
using PlainControl = std::tuple<std::string, bool, std::optional<std::string>>;
std::vector<PlainControl> PlainControls(const std::vector<Control>& controls) {
  std::vector<PlainControl> plain;
  for (const Control& control : controls)
    plain.emplace_back(control.oid, control.critical, control.value);
  return plain;
}

std::string ServerUri() {
  const char* uri = std::getenv("DSVALCPY_WLDAP32_SERVER");
  return uri != nullptr ? uri : "";
}

class Wldap32ClientTest : public testing::Test {
 protected:
  void SetUp() override {
    uri_ = ServerUri();
    if (uri_.empty()) GTEST_SKIP() << "DSVALCPY_WLDAP32_SERVER names no server";
  }

  // A client of `uri`, connected and bound anonymously; a failure fails the test.
  std::unique_ptr<LdapClient> Bound(const std::string& uri) {
    std::unique_ptr<LdapClient> client;
    EXPECT_EQ(OpenClient({uri, std::chrono::seconds(10), false}, files_, sockets_, client), 0);
    if (!client) return client;
    int socket = 0;
    EXPECT_EQ(client->Connect(socket), ldap_codes::kSuccess);
    EXPECT_EQ(socket, -1);
    EXPECT_EQ(client->SimpleBind("", ""), ldap_codes::kSuccess);
    EXPECT_FALSE(client->TimeRanOut());
    return client;
  }

  // The values of one attribute of one entry, read through `client`.
  Values ValuesOf(LdapClient& client, const std::string& dn, const std::string& attribute) {
    std::vector<ReturnedEntry> entries;
    EXPECT_EQ(client.SearchBase(dn, "(objectClass=*)", {attribute}, entries), ldap_codes::kSuccess);
    if (entries.size() != 1) {
      ADD_FAILURE() << entries.size() << " entries for " << dn;
      return {};
    }
    for (const ReturnedAttribute& held : entries.front().attributes) {
      if (held.description == attribute) return held.values;
    }
    return {};
  }

  platform::SystemFileSystem files_;
  platform::SystemSockets sockets_;
  std::string uri_;
};

TEST_F(Wldap32ClientTest, ABaseSearchGivesTheEntryWithItsValuesByteForByte) {
  std::unique_ptr<LdapClient> client = Bound(uri_);
  ASSERT_TRUE(client);
  std::vector<ReturnedEntry> entries;
  ASSERT_EQ(client->SearchBase("cn=Tamsk,ou=OU,o=O", "(objectClass=inetOrgPerson)",
                               {"cn", "title", "audio"}, entries),
            ldap_codes::kSuccess);
  // audio:: AAH/DQpBAP8= in sample.ldif.
  const Entries expected{{"cn=Tamsk,ou=OU,o=O",
                          {{"cn", {"Tamsk"}},
                           {"title", {"Engineer", "Lead"}},
                           {"audio", {std::string("\x00\x01\xff\r\nA\x00\xff", 8)}}}}};
  EXPECT_EQ(Plain(entries), expected);

  // "1.1": the entry alone, without attributes.
  ASSERT_EQ(client->SearchBase("cn=Tamsk,ou=OU,o=O", "(objectClass=*)", {"1.1"}, entries),
            ldap_codes::kSuccess);
  EXPECT_EQ(Plain(entries), (Entries{{"cn=Tamsk,ou=OU,o=O", {}}}));
  // A filter the entry does not match: success, no entry.
  ASSERT_EQ(client->SearchBase("cn=Tamsk,ou=OU,o=O", "(cn=Velder)", {"cn"}, entries),
            ldap_codes::kSuccess);
  EXPECT_EQ(Plain(entries), Entries{});
}

// Text the system's calls cannot carry as it is (they take strings that end at a NUL, in
// UTF-16) is refused before anything is sent, not cut short or changed.
TEST_F(Wldap32ClientTest, TextThatCannotGoAsItIsIsRefused) {
  std::unique_ptr<LdapClient> client = Bound(uri_);
  ASSERT_TRUE(client);
  std::vector<ReturnedEntry> entries;
  const std::string withNul("cn=Tamsk,ou=OU,o=O\0x", 20);
  EXPECT_EQ(client->SearchBase(withNul, "(objectClass=*)", {"cn"}, entries),
            ldap_codes::kParameterError);
  EXPECT_EQ(client->SearchBase("cn=Tamsk,ou=OU,o=O", "(cn=\xff)", {"cn"}, entries),
            ldap_codes::kParameterError);
  EXPECT_EQ(client->SimpleBind("cn=admin,o=O", std::string("pass\0word", 9)),
            ldap_codes::kParameterError);
  std::vector<Control> answerControls;
  EXPECT_EQ(client->Modify("cn=Velder,ou=OU,o=O", {{Kind::kAdd, std::string("title\0", 6), {"x"}}},
                           {}, answerControls),
            ldap_codes::kParameterError);
  // The connection goes on as it was.
  EXPECT_EQ(client->SearchBase("cn=Tamsk,ou=OU,o=O", "(objectClass=*)", {"cn"}, entries),
            ldap_codes::kSuccess);
  EXPECT_EQ(Plain(entries), (Entries{{"cn=Tamsk,ou=OU,o=O", {{"cn", {"Tamsk"}}}}}));
}

TEST_F(Wldap32ClientTest, ASearchOfAMissingEntryGivesTheServersNoSuchObject) {
  std::unique_ptr<LdapClient> client = Bound(uri_);
  ASSERT_TRUE(client);
  std::vector<ReturnedEntry> entries;
  EXPECT_EQ(client->SearchBase("cn=Nobody,ou=OU,o=O", "(objectClass=*)", {"cn"}, entries),
            ldap_codes::kNoSuchObject);
  EXPECT_EQ(Plain(entries), Entries{});
  EXPECT_FALSE(client->TimeRanOut());
}

// The permissive modify control: an added value that is there already is no error.
const Control kPermissive{"1.2.840.113556.1.4.1413", false, std::nullopt};

struct ModifyCase {
  const char* name;
  const char* attribute;
  std::vector<ModifyChange> changes;
  std::vector<Control> controls;
  int result;
  Values after;  // Velder's values of the attribute afterwards
  std::vector<Control> answer = {};
};

// The post-read control (RFC 4527) asking for description, and the server's answer to it:
// the entry as the modify left it, a SearchResultEntry of the DN and description's values.
const Control kPostRead{"1.3.6.1.1.13.2", false,
                        std::string("\x30\x0d\x04\x0b", 4) + "description"};
const std::string kPostReadAnswer = std::string("\x64\x2e\x04\x13", 4) + "cn=Velder,ou=OU,o=O" +
                                    std::string("\x30\x17\x30\x15\x04\x0b", 6) + "description" +
                                    std::string("\x31\x06\x04\x04", 4) + "five";

const std::string kBytes("\x00\xff\r\n", 4);

const ModifyCase kModifies[] = {
    // audio has no equality rule: the server can only replace its values all at once.
    {"ReplaceOfBytes",
     "audio",
     {{Kind::kReplace, "audio", {kBytes, std::string(1, '\0')}}},
     {},
     ldap_codes::kSuccess,
     {kBytes, std::string(1, '\0')}},
    {"ReplaceThenAdd",
     "description",
     {{Kind::kReplace, "description", {"one"}}, {Kind::kAdd, "description", {"two"}}},
     {},
     ldap_codes::kSuccess,
     {"one", "two"}},
    {"AddOfAValueThatIsThere",
     "description",
     {{Kind::kReplace, "description", {"three"}}, {Kind::kAdd, "description", {"three", "four"}}},
     {},
     20,  // attributeOrValueExists: the modify is refused whole
     {"one", "two"}},
    {"AddOfAValueThatIsThereWithThePermissiveControl",
     "description",
     {{Kind::kReplace, "description", {"three"}}, {Kind::kAdd, "description", {"three", "four"}}},
     {kPermissive},
     ldap_codes::kSuccess,
     {"three", "four"}},
    {"ReplaceWithNoValues",
     "description",
     {{Kind::kReplace, "description", {}}},
     {},
     ldap_codes::kSuccess,
     {}},
    {"TheServersAnswerControl",
     "description",
     {{Kind::kReplace, "description", {"five"}}},
     {kPostRead},
     ldap_codes::kSuccess,
     {"five"},
     {{"1.3.6.1.1.13.2", false, kPostReadAnswer}}},
    {"AValueThatIsNoTextForATextAttribute",
     "description",
     {{Kind::kReplace, "description", {kBytes}}},
     {},
     ldap_codes::kInvalidSyntax,
     {"five"}},
};

TEST_F(Wldap32ClientTest, AModifyGivesTheServersAnswer) {
  std::unique_ptr<LdapClient> client = Bound(uri_);
  ASSERT_TRUE(client);
  // The cases run in order, each on what the one before left.
  for (const ModifyCase& c : kModifies) {
    std::vector<Control> answerControls{{"stale", false, std::nullopt}};
    EXPECT_EQ(client->Modify("cn=Velder,ou=OU,o=O", c.changes, c.controls, answerControls),
              c.result)
        << c.name;
    EXPECT_EQ(PlainControls(answerControls), PlainControls(c.answer)) << c.name;
    EXPECT_EQ(ValuesOf(*client, "cn=Velder,ou=OU,o=O", c.attribute), c.after) << c.name;
  }
  EXPECT_FALSE(client->TimeRanOut());
}

TEST(Wldap32OpenTest, AnLdapiUriIsRefused) {
  platform::SystemFileSystem files;
  platform::SystemSockets sockets;
  std::unique_ptr<LdapClient> client;
  EXPECT_EQ(OpenClient({"ldapi://%2Ftmp%2Fldapi/", std::chrono::seconds(10), false}, files, sockets,
                       client),
            kLdapBadUri);
  EXPECT_FALSE(client);
}

// A socket bound to a free loopback port. Listening, it never accepts: the system completes
// a connection to it, and nothing ever answers on it. Not listening, it holds the port so that
// nothing else does: a connection to it is refused at once.
class LoopbackPort {
 public:
  enum class Mode { kListenSilently, kRefuse };

  explicit LoopbackPort(Mode mode) {
    WSADATA data;
    EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    if (mode == Mode::kListenSilently) {
      EXPECT_EQ(listen(socket_, 4), 0);
    }
    int length = sizeof address;
    EXPECT_EQ(getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length), 0);
    port_ = ntohs(address.sin_port);
  }
  ~LoopbackPort() {
    closesocket(socket_);
    WSACleanup();
  }
  LoopbackPort(const LoopbackPort&) = delete;
  LoopbackPort& operator=(const LoopbackPort&) = delete;
  int port() const { return port_; }

 private:
  SOCKET socket_ = INVALID_SOCKET;
  int port_ = 0;
};

// Each request that waits for an answer, on a connection of its own.
struct SilentCase {
  const char* name;
  std::function<int(LdapClient&)> request;
};

const SilentCase kSilentCases[] = {
    {"Bind", [](LdapClient& client) { return client.SimpleBind("", ""); }},
    {"Search",
     [](LdapClient& client) {
       std::vector<ReturnedEntry> entries;
       return client.SearchBase("cn=Tamsk,ou=OU,o=O", "(objectClass=*)", {"cn"}, entries);
     }},
    {"Modify",
     [](LdapClient& client) {
       std::vector<Control> answerControls;
       return client.Modify("cn=Velder,ou=OU,o=O", {{Kind::kReplace, "title", {"x"}}},
                            {kPermissive}, answerControls);
     }},
};

TEST(Wldap32TimeLimitTest, AServerThatNeverAnswersRunsOutOfTimeWithinTheLimit) {
  LoopbackPort listener(LoopbackPort::Mode::kListenSilently);
  platform::SystemFileSystem files;
  platform::SystemSockets sockets;
  const std::string uri = "ldap://127.0.0.1:" + std::to_string(listener.port()) + "/";
  for (const SilentCase& c : kSilentCases) {
    std::unique_ptr<LdapClient> client;
    ASSERT_EQ(OpenClient({uri, std::chrono::seconds(1), false}, files, sockets, client), 0);
    ASSERT_TRUE(client);
    int socket = 0;
    ASSERT_EQ(client->Connect(socket), ldap_codes::kSuccess) << c.name;
    EXPECT_FALSE(client->TimeRanOut()) << c.name;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(c.request(*client), ldap_codes::kTimeout) << c.name;
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(client->TimeRanOut()) << c.name;
    EXPECT_GE(waited, std::chrono::milliseconds(900)) << c.name;
    EXPECT_LT(waited, std::chrono::seconds(5)) << c.name;
  }
}

TEST(Wldap32ConnectTest, APortNothingListensOnIsNoServer) {
  LoopbackPort refusing(LoopbackPort::Mode::kRefuse);
  platform::SystemFileSystem files;
  platform::SystemSockets sockets;
  std::unique_ptr<LdapClient> client;
  const std::string uri = "ldap://127.0.0.1:" + std::to_string(refusing.port()) + "/";
  ASSERT_EQ(OpenClient({uri, std::chrono::seconds(5), false}, files, sockets, client), 0);
  // The system's client may connect when asked to, or only with the first operation (wine's
  // does): the first call that fails says there is no server.
  int socket = 0;
  int result = client->Connect(socket);
  if (result == ldap_codes::kSuccess) result = client->SimpleBind("", "");
  EXPECT_TRUE(result == ldap_codes::kServerDown || result == ldap_codes::kConnectError) << result;
  EXPECT_FALSE(client->TimeRanOut());
}

// Over TLS, against a private slapd of the fixture's tls role (scripts/test-windows names it
// in DSVALCPY_WLDAP32_TLS_PORT: StartTLS on that port, ldaps:// on the next) whose
// certificate names localhost and was signed by a CA of its own, which the run's wine prefix
// does not trust. Certificates are demanded, as they are whenever a password may follow: no
// connection may begin, whether the system's client could judge the certificate (and
// refuses it) or could not (and refuses to begin).
struct TlsCase {
  const char* name;
  bool ldaps;        // else StartTLS on ldap://
  const char* host;  // the certificate names localhost alone
};

const TlsCase kTlsCases[] = {
    {"LdapsByTheCertificatesName", true, "localhost"},
    {"StartTlsByTheCertificatesName", false, "localhost"},
    {"LdapsByAnAddressTheCertificateDoesNotName", true, "127.0.0.1"},
    {"StartTlsByAnAddressTheCertificateDoesNotName", false, "127.0.0.1"},
};

TEST(Wldap32TlsTest, AServerThatNoTrustedCaVouchesForIsRefused) {
  const char* port = std::getenv("DSVALCPY_WLDAP32_TLS_PORT");
  if (port == nullptr) GTEST_SKIP() << "DSVALCPY_WLDAP32_TLS_PORT names no server";
  platform::SystemFileSystem files;
  platform::SystemSockets sockets;
  for (const TlsCase& c : kTlsCases) {
    const std::string uri = std::string(c.ldaps ? "ldaps://" : "ldap://") + c.host + ":" +
                            std::to_string(std::stoi(port) + (c.ldaps ? 1 : 0)) + "/";
    std::unique_ptr<LdapClient> client;
    const ResultCode opened =
        OpenClient({uri, std::chrono::seconds(10), true}, files, sockets, client);
    if (opened != 0) {
      // Only ldaps:// may be refused before it connects, and only as a connection that
      // cannot be made as asked.
      EXPECT_TRUE(c.ldaps) << c.name;
      EXPECT_EQ(opened, kLdapUnreachable) << c.name;
      EXPECT_FALSE(client) << c.name;
      continue;
    }
    ASSERT_TRUE(client) << c.name;
    int socket = 0;
    int result = client->Connect(socket);
    if (!c.ldaps && result == ldap_codes::kSuccess) result = client->StartTls();
    EXPECT_EQ(result, ldap_codes::kConnectError) << c.name << " " << uri;
    EXPECT_FALSE(client->TimeRanOut()) << c.name;
  }
}

}  // namespace
}  // namespace dsvalcpy::ldap
