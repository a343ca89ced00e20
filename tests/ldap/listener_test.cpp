// The built dsvalcpy pointed at a listener of the test's own on a free loopback port: what any
// local user's process could do, waiting there for a run to connect.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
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
constexpr int kProtocolError = 2;
constexpr int kInvalidCredentials = 49;

const std::string kStartTlsOid = "1.3.6.1.4.1.1466.20037";

// A password file as its owner keeps it: readable by the owner alone.
std::string PasswordFile(const testing_store::TempFolder& folder, const std::string& password) {
  const std::string path =
      testing_support::WriteFile(folder.path(), "bind.password", password + "\n");
  EXPECT_EQ(::chmod(path.c_str(), 0600), 0);
  return path;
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

}  // namespace
}  // namespace dsvalcpy::ldap
