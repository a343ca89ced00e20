// dstree check and resolve against the private slapd, with the command's own settings: what
// a bind that works reports, what a refused one says, and the DNs that names stand for.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/support/ldap_support.h"

namespace dsvalcpy::ldap {
namespace {

using testing_support::EnvironmentChanges;
using testing_support::ProcessResult;
using testing_support::RunProcess;

// Runs the built dstree as a child process against the private slapd and compares its standard
// output, standard error and exit status whole. SetUp loads the server's URIs, bind DN and
// password file into server_ and resets the server; each test then builds its table from those
// values, since the expected messages quote them. Dstree() turns a row's arguments and settings
// into one run. The check cases put success on standard output and refusals on standard error,
// while resolve reports a missing entry on standard output too, so there the exit status tells the
// two apart.
class DstreeCheckTest : public testing::Test {
 protected:
  void SetUp() override {
    server_ = testing_support::ReadServerState(DSVALCPY_LDAP_STATE);
    // Reset before each test, so that the entries resolve reports do not depend on what an earlier
    // test wrote.
    testing_support::ResetServer(DSVALCPY_LDAP_FIXTURE, DSVALCPY_LDAP_STATE);
  }

  // The settings are laid over the isolated environment and replace an entry of the same name. A
  // setting that a case leaves out is therefore not filled in from its neighbours in the table.
  ProcessResult Dstree(const std::vector<std::string>& arguments,
                       const EnvironmentChanges& settings) {
    EnvironmentChanges environment = testing_support::IsolatedEnvironment();
    for (const auto& [name, value] : settings) environment[name] = value;
    std::vector<std::string> argv{DSVALCPY_DSTREE};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunProcess(argv, environment);
  }

  // Filled in SetUp, so tables that use it must be built inside the test body, not as constants at
  // namespace scope.
  testing_support::ServerState server_;
};

TEST_F(DstreeCheckTest, SaysWhatItOpenedOrWhatIsWrong) {
  const std::string wrongFile =
      testing_support::WriteFile(server_.folder, "check-test.password", "not-the-password\n");
  // A password file others may read is refused before anything is sent.
  ASSERT_EQ(::chmod(wrongFile.c_str(), 0600), 0);
  // Must stay in scope until the loop ends, because the last case connects to its port number.
  testing_support::RefusingPort refusing;
  const std::string refused = "ldap://127.0.0.1:" + std::to_string(refusing.port());
  struct Case {
    const char* what;
    EnvironmentChanges settings;
    std::string out;
    std::string err;
    int status;
  };
  // The hexadecimal code in each message is the negative code as 32-bit two's complement: -904 is
  // 0x100000000 - 0x388 = FFFFFC78, and -905 is one less, FFFFFC77. The first two cases differ
  // only in the URI, so the transport alone decides between them; the third gives no bind DN and
  // gets SASL EXTERNAL.
  const Case cases[] = {
      {"the administrator's password over the socket",
       {{"DSVALCPY_TREE", server_.ldapiUri},
        {"DSVALCPY_BIND_DN", server_.adminDn},
        {"DSVALCPY_BIND_PASSWORD_FILE", server_.adminPasswordFile}},
       "ok: the LDAP server of " + server_.ldapiUri + ", bound as " + server_.adminDn +
           " with the password in " + server_.adminPasswordFile + ", its schema read\n",
       "",
       0},
      {"the administrator's password to a loopback port any user could have taken",
       {{"DSVALCPY_TREE", server_.ldapUri},
        {"DSVALCPY_BIND_DN", server_.adminDn},
        {"DSVALCPY_BIND_PASSWORD_FILE", server_.adminPasswordFile}},
       "",
       "dstree: " + server_.ldapUri +
           ": a password is sent only over TLS (ldaps://, or ldap:// with StartTLS) or a "
           "connection no other user can listen on (ldapi:// in a folder only its owner may "
           "write, or ldap:// to a loopback port below 1024), and this connection is neither "
           "(-904; the command prints NWCallsInit returned FFFFFC78)\n",
       1},
      {"SASL EXTERNAL over the socket",
       {{"DSVALCPY_TREE", server_.ldapiUri}},
       "ok: the LDAP server of " + server_.ldapiUri +
           ", bound with SASL EXTERNAL as the user who runs it, its schema read\n",
       "",
       0},
      {"a wrong password",
       {{"DSVALCPY_TREE", server_.ldapiUri},
        {"DSVALCPY_BIND_DN", server_.adminDn},
        {"DSVALCPY_BIND_PASSWORD_FILE", wrongFile}},
       "",
       "dstree: " + server_.ldapiUri + ": the server refused the bind DN " + server_.adminDn +
           " with the password in " + wrongFile +
           " (-905; the command prints NWCallsInit returned FFFFFC77)\n",
       1},
      {"nothing listening on the port",
       {{"DSVALCPY_TREE", refused}},
       "",
       "dstree: " + refused +
           ": the LDAP server cannot be reached: the connection was refused or not answered, "
           "or TLS failed (is a server listening there, and does its certificate name that "
           "host and come from a CA that ldap.conf trusts?) (-901; the command prints "
           "NWCallsInit returned FFFFFC7B)\n",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ProcessResult checked = Dstree({"check"}, c.settings);
    EXPECT_EQ(checked.out, c.out);
    EXPECT_EQ(checked.err, c.err);
    EXPECT_EQ(checked.status, c.status);
  }
}

// Under the URL's DN as the default context: a relative name has it appended, a leading
// dot takes the name from the root, typed components keep their types.
TEST_F(DstreeCheckTest, ResolvePrintsTheDnANameStandsForAndWhetherItExists) {
  struct Case {
    const char* name;
    std::string out;
    int status;
  };
  // With the context o=O, "Velder.OU" becomes cn=Velder,ou=OU,o=O. "Velder.OU.O" has no leading
  // dot, so its O is read as ou=O and o=O is still appended, which names no entry. The full name
  // keeps the case in which types were typed (CN=Tamsk), while the exists line shows cn=Tamsk. The
  // comma form is taken as a complete DN, with no context added.
  const Case cases[] = {
      {"Velder.OU",
       "full name: cn=Velder,ou=OU,o=O\nexists: cn=Velder,ou=OU,o=O, of class inetOrgPerson\n", 0},
      {".Tamsk.OU.O",
       "full name: cn=Tamsk,ou=OU,o=O\nexists: cn=Tamsk,ou=OU,o=O, of class inetOrgPerson\n", 0},
      {"CN=Tamsk.OU=OU",
       "full name: CN=Tamsk,OU=OU,o=O\nexists: cn=Tamsk,ou=OU,o=O, of class inetOrgPerson\n", 0},
      {"Velder.OU.O", "full name: cn=Velder,ou=OU,ou=O,o=O\nexists: no such object (-601)\n", 1},
      {"cn=Velder,ou=OU,o=O",
       "full name: cn=Velder,ou=OU,o=O\nexists: cn=Velder,ou=OU,o=O, of class inetOrgPerson\n", 0},
  };
  // The /o=O at the end of the URI is the default context that the relative names in the table
  // depend on.
  const EnvironmentChanges settings{{"DSVALCPY_TREE", server_.ldapiUri + "/o=O"},
                                    {"DSVALCPY_BIND_DN", server_.adminDn},
                                    {"DSVALCPY_BIND_PASSWORD_FILE", server_.adminPasswordFile}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult resolved = Dstree({"resolve", c.name}, settings);
    EXPECT_EQ(resolved.out, c.out);
    // Holds for the missing entry as well: -601 is part of the answer on standard output, and only
    // the status of 1 marks it.
    EXPECT_EQ(resolved.err, "");
    EXPECT_EQ(resolved.status, c.status);
  }
}

}  // namespace
}  // namespace dsvalcpy::ldap
