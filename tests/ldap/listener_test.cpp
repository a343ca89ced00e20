// The built dsvalcpy pointed at a listener of the test's own on a free loopback port: what any
// local user's process could do, waiting there for a run to connect, and what a server that
// stops answering looks like to the command.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/ldap_support.h"
#include "tests/support/temp_folder.h"

namespace dsvalcpy::ldap {
namespace {

using testing_support::EnvironmentChanges;
using testing_support::FakeLdapServer;
using testing_support::ProcessResult;
using testing_support::RunProcess;

constexpr unsigned char kBindRequest = 0x60;
constexpr unsigned char kBindResponse = 0x61;
constexpr unsigned char kExtendedRequest = 0x77;
constexpr unsigned char kExtendedResponse = 0x78;
constexpr char kTlsHandshakeRecord = 0x16;
constexpr int kSuccess = 0;
constexpr int kProtocolError = 2;
constexpr int kInvalidCredentials = 49;

const std::string kStartTlsOid = "1.3.6.1.4.1.1466.20037";

// A password file as its owner keeps it: readable by the owner alone.
std::string PasswordFile(const testing_store::TempFolder& folder, const std::string& password) {
  return testing_support::WritePasswordFile(folder.path(), "bind.password", password + "\n");
}

// A run as root once sent the bind password in the clear to whatever listened on the loopback
// port it was given. Now a port from 1024 on counts as open to every user: the password waits
// for StartTLS, which the listener refuses as a server without TLS would, and the bind is
// refused before it is sent. The listener would take a bind if one came.
TEST(LdapListenerTest, APasswordNeverGoesInTheClearToALoopbackPortAnyUserMayHold) {
  FakeLdapServer listener([](int messageId, unsigned char operation) {
    if (operation == kExtendedRequest) {
      return FakeLdapServer::Result(messageId, kExtendedResponse, kProtocolError);
    }
    if (operation == kBindRequest) {
      return FakeLdapServer::Result(messageId, kBindResponse, kInvalidCredentials);
    }
    return std::string();
  });
  testing_store::TempFolder folder;
  const std::string password = "the-bind-password-a-listener-wants";
  EnvironmentChanges environment = testing_support::IsolatedEnvironment();
  environment["DSVALCPY_TREE"] = "ldap://127.0.0.1:" + std::to_string(listener.port()) + "/o=O";
  environment["DSVALCPY_BIND_DN"] = "cn=admin,o=O";
  environment["DSVALCPY_BIND_PASSWORD_FILE"] = PasswordFile(folder, password);
  const ProcessResult run =
      RunProcess({DSVALCPY_BINARY, ".Tamsk.OU.O", ".Velder.OU.O", "Title"}, environment);
  EXPECT_EQ(run.out, "\nNWCallsInit returned FFFFFC78");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 1);

  const std::string received = listener.Received();
  // The run did reach the listener, and asked it for StartTLS first.
  EXPECT_NE(received.find(kStartTlsOid), std::string::npos);
  const std::vector<unsigned char> operations = listener.Operations();
  ASSERT_FALSE(operations.empty());
  EXPECT_EQ(operations.front(), kExtendedRequest);
  EXPECT_EQ(std::count(operations.begin(), operations.end(), kBindRequest), 0);
  EXPECT_EQ(received.find(password), std::string::npos);
}

// A server that stops answering holds no run beyond DSVALCPY_LDAP_TIMEOUT, wherever it stops:
// before the bind's answer, the StartTLS answer, the TLS handshake (of ldaps://, or after a
// StartTLS it accepted), or half-way through an answer. Each once held the run for good (the
// handshake spinning on a processor); each now ends with the time limit's code through the
// NWCallsInit line. The limit is one second; the bound on the whole run is only there to turn
// a hang into a failure.
enum class Stop {
  kAtOnce,              // answers nothing at all
  kAfterStartTls,       // accepts StartTLS, then says nothing in the handshake
  kHalfWayThroughBind,  // sends the first bytes of the bind's answer, then nothing
};

struct StoppingCase {
  const char* name;
  const char* scheme;
  bool password;
  Stop stop;
};

const StoppingCase kStoppingCases[] = {
    {"BeforeTheBindsAnswer", "ldap", false, Stop::kAtOnce},
    {"BeforeTheStartTlsAnswer", "ldap", true, Stop::kAtOnce},
    {"InTheHandshakeOfLdaps", "ldaps", false, Stop::kAtOnce},
    {"InTheHandshakeAfterStartTls", "ldap", true, Stop::kAfterStartTls},
    {"HalfWayThroughTheBindsAnswer", "ldap", false, Stop::kHalfWayThroughBind},
};

void PrintTo(const StoppingCase& c, std::ostream* out) { *out << c.name; }

class StoppingServerTest : public testing::TestWithParam<StoppingCase> {};

TEST_P(StoppingServerTest, EndsTheRunWithTheTimeLimitsCode) {
  const StoppingCase& c = GetParam();
  FakeLdapServer listener([&c](int messageId, unsigned char operation) {
    if (c.stop == Stop::kAfterStartTls && operation == kExtendedRequest) {
      return FakeLdapServer::Result(messageId, kExtendedResponse, kSuccess);
    }
    if (c.stop == Stop::kHalfWayThroughBind && operation == kBindRequest) {
      return FakeLdapServer::Result(messageId, kBindResponse, kSuccess).substr(0, 3);
    }
    return std::string();
  });
  testing_store::TempFolder folder;
  EnvironmentChanges environment = testing_support::IsolatedEnvironment();
  environment["DSVALCPY_TREE"] =
      std::string(c.scheme) + "://127.0.0.1:" + std::to_string(listener.port()) + "/o=O";
  if (c.password) {
    environment["DSVALCPY_BIND_DN"] = "cn=admin,o=O";
    environment["DSVALCPY_BIND_PASSWORD_FILE"] = PasswordFile(folder, "secret");
  }
  environment["DSVALCPY_LDAP_TIMEOUT"] = "1";
  const ProcessResult run = RunProcess(
      {"timeout", "30", DSVALCPY_BINARY, ".Tamsk.OU.O", ".Velder.OU.O", "Title"}, environment);
  EXPECT_EQ(run.out, "\nNWCallsInit returned FFFFFC69");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 1);
  // The run did get as far as the stop: a TLS handshake's first record, or its first request.
  const std::string received = listener.Received();
  ASSERT_FALSE(received.empty());
  if (std::string(c.scheme) == "ldaps") {
    EXPECT_EQ(received.front(), kTlsHandshakeRecord);
  } else if (c.stop == Stop::kAfterStartTls) {
    EXPECT_NE(received.find(kTlsHandshakeRecord, received.find(kStartTlsOid)), std::string::npos);
  } else {
    const std::vector<unsigned char> operations = listener.Operations();
    ASSERT_FALSE(operations.empty());
    EXPECT_EQ(operations.front(), c.password ? kExtendedRequest : kBindRequest);
  }
}

INSTANTIATE_TEST_SUITE_P(Stops, StoppingServerTest, testing::ValuesIn(kStoppingCases),
                         [](const testing::TestParamInfo<StoppingCase>& info) {
                           return std::string(info.param.name);
                         });

// A limit that is no whole number of seconds from 1 to 3600 is refused before anything
// connects.
TEST(LdapListenerTest, ATimeLimitThatIsNoLimitIsRefusedBeforeAnyConnection) {
  for (const char* setting : {"0", "3601", "1.5", "-1", " 1", "1s", "ten"}) {
    SCOPED_TRACE(setting);
    // Nothing listens: a run that tried to connect would report that (-901).
    testing_support::RefusingPort refusing;
    EnvironmentChanges environment = testing_support::IsolatedEnvironment();
    environment["DSVALCPY_TREE"] = "ldap://127.0.0.1:" + std::to_string(refusing.port()) + "/o=O";
    environment["DSVALCPY_LDAP_TIMEOUT"] = setting;
    const ProcessResult run = RunProcess(
        {"timeout", "30", DSVALCPY_BINARY, ".Tamsk.OU.O", ".Velder.OU.O", "Title"}, environment);
    EXPECT_EQ(run.out, "\nNWCallsInit returned FFFFFC73");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 1);
  }
}

// The password file is refused (-903) before anything connects unless it is a regular file
// of a few KiB at most that only its owner may read or write: once, /dev/zero ended the run
// with an exception after filling its memory, a named pipe held it for good, and a file
// anyone could read was taken as it was.
TEST(LdapListenerTest, APasswordFileNotKeptAsAPrivateKeyIsRefusedBeforeAnyConnection) {
  testing_store::TempFolder folder;
  const std::string readable =
      testing_support::WriteFile(folder.path(), "readable.password", "secret\n");
  ASSERT_EQ(::chmod(readable.c_str(), 0644), 0);
  const std::string pipe = folder / "pipe.password";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string large = testing_support::WritePasswordFile(folder.path(), "large.password",
                                                               std::string(64 * 1024, 'p'));
  for (const std::string& file : {readable, pipe, large, std::string("/dev/zero")}) {
    SCOPED_TRACE(file);
    // Nothing listens: a run that got as far as connecting would report that (-901).
    testing_support::RefusingPort refusing;
    EnvironmentChanges environment = testing_support::IsolatedEnvironment();
    environment["DSVALCPY_TREE"] = "ldap://127.0.0.1:" + std::to_string(refusing.port()) + "/o=O";
    environment["DSVALCPY_BIND_DN"] = "cn=admin,o=O";
    environment["DSVALCPY_BIND_PASSWORD_FILE"] = file;
    // The bound on the whole run only turns a hang into a failure.
    const ProcessResult run = RunProcess(
        {"timeout", "30", DSVALCPY_BINARY, ".Tamsk.OU.O", ".Velder.OU.O", "Title"}, environment);
    EXPECT_EQ(run.out, "\nNWCallsInit returned FFFFFC79");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 1);
  }
}

}  // namespace
}  // namespace dsvalcpy::ldap
