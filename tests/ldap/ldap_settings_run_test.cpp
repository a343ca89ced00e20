// The command's LDAP settings, through the built dsvalcpy: binds that succeed, and the
// refusals that NWCallsInit reports with the code of the README's table.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ldap/test_support.h"

namespace dsvalcpy::ldap {
namespace {

using testing_support::EnvironmentChanges;
using testing_support::ProcessResult;
using testing_support::RunProcess;
using Values = std::vector<std::string>;

class LdapSettingsRunTest : public testing::Test {
 protected:
  void SetUp() override {
    server_ = testing_support::ReadServerState(DSVALCPY_LDAP_STATE);
    testing_support::ResetServer(DSVALCPY_LDAP_FIXTURE, DSVALCPY_LDAP_STATE);
  }

  testing_support::ServerState server_;
};

TEST_F(LdapSettingsRunTest, BindsAndRefusals) {
  const std::string wrongPassword = "not-the-password";
  const std::string wrongFile =
      testing_support::WriteFile(server_.folder, "run-test.password", wrongPassword + "\n");
  const std::string port = server_.ldapUri.substr(server_.ldapUri.rfind(':') + 1);
  testing_support::RefusingPort refusing;
  struct Case {
    const char* what;
    EnvironmentChanges settings;
    const char* out;
    int status;
    Values titles;  // Velder's titles afterwards
  };
  const Values kUntouched = {"Clerk"};
  const Values kCopied = {"Engineer", "Lead"};
  const Case cases[] = {
      {"the administrator's password over loopback",
       {{"DSVALCPY_TREE", server_.ldapUri},
        {"DSVALCPY_BIND_DN", server_.adminDn},
        {"DSVALCPY_BIND_PASSWORD_FILE", server_.adminPasswordFile}},
       "Success! Synchronized: .Tamsk.OU.O \"title\" -> .Velder.OU.O\n",
       0,
       kCopied},
      {"SASL EXTERNAL over the socket",
       {{"DSVALCPY_TREE", server_.ldapiUri}},
       "Success! Synchronized: .Tamsk.OU.O \"title\" -> .Velder.OU.O\n",
       0,
       kCopied},
      {"a wrong password",
       {{"DSVALCPY_TREE", server_.ldapUri},
        {"DSVALCPY_BIND_DN", server_.adminDn},
        {"DSVALCPY_BIND_PASSWORD_FILE", wrongFile}},
       "\nNWCallsInit returned FFFFFC77",
       1,
       kUntouched},
      {"nothing listening on the port",
       {{"DSVALCPY_TREE", "ldap://127.0.0.1:" + std::to_string(refusing.port())}},
       "\nNWCallsInit returned FFFFFC7B",
       1,
       kUntouched},
      // 2130706433 is 127.0.0.1 as one number, which the bind rule does not take for a
      // local host: the password would need TLS, which this server does not offer.
      {"a password bind to a host not known to be local",
       {{"DSVALCPY_TREE", "ldap://2130706433:" + port},
        {"DSVALCPY_BIND_DN", server_.adminDn},
        {"DSVALCPY_BIND_PASSWORD_FILE", server_.adminPasswordFile}},
       "\nNWCallsInit returned FFFFFC78",
       1,
       kUntouched},
      // A folder opens like a file; reading it must not end the run with an exception.
      {"a folder for a password file",
       {{"DSVALCPY_TREE", server_.ldapUri},
        {"DSVALCPY_BIND_DN", server_.adminDn},
        {"DSVALCPY_BIND_PASSWORD_FILE", server_.folder}},
       "\nNWCallsInit returned FFFFFC79",
       1,
       kUntouched},
      {"a bind DN without a password file",
       {{"DSVALCPY_TREE", server_.ldapUri}, {"DSVALCPY_BIND_DN", server_.adminDn}},
       "\nNWCallsInit returned FFFFFC7A",
       1,
       kUntouched},
      {"two URIs",
       {{"DSVALCPY_TREE", server_.ldapUri + " " + server_.ldapiUri}},
       "\nNWCallsInit returned FFFFFC7C",
       1,
       kUntouched},
      // Anonymous reads pass; the server wants a bind for the first change.
      {"anonymous",
       {{"DSVALCPY_TREE", server_.ldapUri}},
       "Error! .Velder.OU.O -NWDSModifyObject returned -906.\n",
       1,
       kUntouched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::ResetServer(DSVALCPY_LDAP_FIXTURE, DSVALCPY_LDAP_STATE);
    EnvironmentChanges environment = testing_support::IsolatedEnvironment();
    for (const auto& [name, value] : c.settings) environment[name] = value;
    const ProcessResult run =
        RunProcess({DSVALCPY_BINARY, ".Tamsk.OU.O", ".Velder.OU.O", "Title"}, environment);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out.find(wrongPassword), std::string::npos);
    EXPECT_EQ(testing_support::LdapValues(server_, "cn=Velder,ou=OU,o=O", "title"), c.titles);
  }
}

// The LDAP tree is loaded from beside the executable only when a run needs it; a copy of the
// command without it still works on stores and reports an LDAP run through NWCallsInit.
TEST_F(LdapSettingsRunTest, ACommandWithoutItsLdapModuleRefusesLdapRuns) {
  const std::string alone = server_.folder + "/without-module";
  ASSERT_EQ(RunProcess({"mkdir", "-p", alone}).status, 0);
  ASSERT_EQ(RunProcess({"cp", DSVALCPY_BINARY, alone + "/dsvalcpy"}).status, 0);
  EnvironmentChanges environment = testing_support::IsolatedEnvironment();
  environment["DSVALCPY_TREE"] = server_.ldapiUri;
  const ProcessResult run =
      RunProcess({alone + "/dsvalcpy", ".Tamsk.OU.O", ".Velder.OU.O", "Title"}, environment);
  EXPECT_EQ(run.out, "\nNWCallsInit returned FFFFFC74");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(testing_support::LdapValues(server_, "cn=Velder,ou=OU,o=O", "title"),
            Values{"Clerk"});
}

TEST_F(LdapSettingsRunTest, ARefusedStreamWriteIsTheWritesErrorLine) {
  // The server lets Sealed's login script be emptied but refuses any content for it.
  EnvironmentChanges environment = testing_support::IsolatedEnvironment();
  environment["DSVALCPY_TREE"] = server_.ldapiUri + "/o=O";
  const std::optional<Values> script =
      testing_support::LdapValues(server_, "cn=Caddow,o=O", "loginScript");
  const ProcessResult run =
      RunProcess({DSVALCPY_BINARY, "Caddow", "Sealed", "Login Script"}, environment);
  EXPECT_EQ(run.out, "Error! Sealed -write returned -1.\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 1);
  // Cut to zero before the write, as the copy leaves it when the write fails.
  EXPECT_EQ(testing_support::LdapValues(server_, "cn=Sealed,o=O", "loginScript"), Values{""});
  EXPECT_EQ(testing_support::LdapValues(server_, "cn=Caddow,o=O", "loginScript"), script);
}

}  // namespace
}  // namespace dsvalcpy::ldap
