// The built dsvalcpy over TLS, against private slapd servers in network namespaces of their
// own (tests/ldap/servers/tls_slapd.sh), reached by host name at a non-loopback address as
// a real directory would be. Each case runs the command inside its server's namespace, with
// the LDAP client settings it names, bound by DN and password (or anonymously), and then looks
// at the server itself: the destination's values, and the log, which tells whether the
// password ever reached the server (a BIND line) and whether StartTLS came first.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ldap_support.h"

namespace dsvalcpy::ldap {
namespace {

using testing_support::EnvironmentChanges;
using testing_support::ProcessResult;
using testing_support::RunProcess;
using Values = std::vector<std::string>;

const std::string kScript = DSVALCPY_LDAP_SERVERS "/tls_slapd.sh";

// The state file of one variant's server, as tests/ldap/CMakeLists.txt names it.
std::string StatePath(const std::string& variant) {
  return DSVALCPY_TLS_STATE_DIR "/tls-" + variant + ".state";
}

enum class Outcome {
  kCopied,  // the destination holds the source's titles; the password was sent
  kNoBind,  // the destination is unchanged and the server saw no bind at all
};

enum class StartTls {
  kNone,       // no StartTLS request at all (ldaps://)
  kRequested,  // the client asked for it; the server refused (it has no TLS)
  kDone,       // StartTLS succeeded or failed in the handshake, before any bind
};

// The LDAP client settings a run is given, and from where.
enum class Settings {
  kTrustedCa,  // LDAPCONF: the state's CA trusted, certificates demanded
  // None of the state's: a file `ldaprc` in the folder the command starts in, which anyone
  // who may write there (/tmp, a shared project folder) could have put there.
  kCurrentFolderChecksNothing,    // TLS_REQCERT never
  kCurrentFolderTrustsTheServer,  // TLS_CACERT the server's own certificate
  // The user's own, asking for less than a full check.
  kVariableChecksNothing,     // LDAPCONF as kTrustedCa, and LDAPTLS_REQCERT=never
  kHomeAllowsAnyCertificate,  // $HOME/.ldaprc: the CA trusted, TLS_REQCERT allow
  kVariableSkipsTheName,      // LDAPCONF as kTrustedCa, and LDAPTLS_REQSAN=never
};

struct TlsCase {
  const char* name;
  const char* variant;  // the server's variant (tls_slapd.sh start STATE VARIANT)
  const char* uriKey;   // LDAPS_URI or LDAP_URI from its state
  const char* out;      // the command's whole standard output
  int status;
  Outcome outcome;
  StartTls startTls;
  Settings settings = Settings::kTrustedCa;
  bool password = true;  // bound by DN and password; otherwise anonymously
};

constexpr const char* kSuccess = "Success! Synchronized: .Tamsk.OU.O \"title\" -> .Velder.OU.O\n";
constexpr const char* kUnreachable = "\nNWCallsInit returned FFFFFC7B";
constexpr const char* kUnprotected = "\nNWCallsInit returned FFFFFC78";

const TlsCase kCases[] = {
    {"Trusted_Ldaps", "trusted", "LDAPS_URI", kSuccess, 0, Outcome::kCopied, StartTls::kNone},
    {"WrongName_Ldaps", "wrong-name", "LDAPS_URI", kUnreachable, 1, Outcome::kNoBind,
     StartTls::kNone},
    // The certificate fails inside StartTLS: the command must not go on in plain text.
    {"WrongName_StartTls", "wrong-name", "LDAP_URI", kUnreachable, 1, Outcome::kNoBind,
     StartTls::kDone},
    {"SelfSigned_Ldaps", "self-signed", "LDAPS_URI", kUnreachable, 1, Outcome::kNoBind,
     StartTls::kNone},
    {"Starttls_Ldap", "starttls", "LDAP_URI", kSuccess, 0, Outcome::kCopied, StartTls::kDone},
    {"Plain_Ldap", "plain", "LDAP_URI", kUnprotected, 1, Outcome::kNoBind, StartTls::kRequested},
    // Settings that once let the password go to a server that had proved nothing: each
    // certificate below now fails its check, and the server sees no bind.
    {"SelfSigned_LdapsWithAnLdaprcInTheCurrentFolderCheckingNothing", "self-signed", "LDAPS_URI",
     kUnreachable, 1, Outcome::kNoBind, StartTls::kNone, Settings::kCurrentFolderChecksNothing},
    {"SelfSigned_LdapsWithAnLdaprcInTheCurrentFolderTrustingTheServer", "self-signed", "LDAPS_URI",
     kUnreachable, 1, Outcome::kNoBind, StartTls::kNone, Settings::kCurrentFolderTrustsTheServer},
    {"SelfSigned_LdapsWithTheVariableCheckingNothing", "self-signed", "LDAPS_URI", kUnreachable, 1,
     Outcome::kNoBind, StartTls::kNone, Settings::kVariableChecksNothing},
    {"SelfSigned_LdapsWithAHomeLdaprcAllowingAnyCertificate", "self-signed", "LDAPS_URI",
     kUnreachable, 1, Outcome::kNoBind, StartTls::kNone, Settings::kHomeAllowsAnyCertificate},
    {"WrongName_LdapsWithTheVariableSkippingTheName", "wrong-name", "LDAPS_URI", kUnreachable, 1,
     Outcome::kNoBind, StartTls::kNone, Settings::kVariableSkipsTheName},
    {"WrongName_StartTlsWithTheVariableSkippingTheName", "wrong-name", "LDAP_URI", kUnreachable, 1,
     Outcome::kNoBind, StartTls::kDone, Settings::kVariableSkipsTheName},
    // The strong check is for passwords: an anonymous run keeps the settings it is given, and
    // reads over TLS from the self-signed server (the server refuses it the change).
    {"SelfSigned_AnonymousWithTheVariableCheckingNothing", "self-signed", "LDAPS_URI",
     "Error! .Velder.OU.O -NWDSModifyObject returned -906.\n", 1, Outcome::kNoBind, StartTls::kNone,
     Settings::kVariableChecksNothing, false},
};

void PrintTo(const TlsCase& c, std::ostream* out) { *out << c.name; }

std::string ReadWhole(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

Values Sorted(Values values) {
  std::sort(values.begin(), values.end());
  return values;
}

class TlsTest : public testing::TestWithParam<TlsCase> {
 protected:
  void SetUp() override {
    state_ = testing_support::ReadStateValues(StatePath(GetParam().variant));
    if (state_.count("SKIPPED")) GTEST_SKIP() << state_["SKIPPED"];
    ASSERT_TRUE(state_.count("LOG")) << "no server state in " << StatePath(GetParam().variant);
    server_ = testing_support::ReadServerState(StatePath(GetParam().variant));
    // The sample again, and an empty log: the case sees its own traffic only.
    const ProcessResult reset = RunProcess({kScript, "reset", StatePath(GetParam().variant)});
    ASSERT_EQ(reset.status, 0) << reset.err;
  }

  // A folder of the case's own below the server's folder, made afresh.
  std::string CaseFolder(const std::string& name) {
    const std::string folder = state_["DIR"] + "/" + name;
    RunProcess({"rm", "-rf", folder});
    EXPECT_EQ(RunProcess({"mkdir", folder}).status, 0);
    return folder;
  }

  // The built command inside the server's namespace, with libldap reading the client
  // settings that `settings` names and none of the machine's user's.
  ProcessResult RunCommand(const std::string& uri, Settings settings, bool password) {
    EnvironmentChanges environment = testing_support::ConfiguredClientEnvironment();
    environment["DSVALCPY_TREE"] = uri + "/o=O";
    if (password) {
      environment["DSVALCPY_BIND_DN"] = state_["ADMIN_DN"];
      environment["DSVALCPY_BIND_PASSWORD_FILE"] = state_["ADMIN_PASSWORD_FILE"];
    }
    std::string home = state_["DIR"];
    std::string current = state_["DIR"];
    std::vector<std::string> variables;
    switch (settings) {
      case Settings::kTrustedCa:
        variables.push_back("LDAPCONF=" + state_["LDAP_CONF"]);
        break;
      case Settings::kCurrentFolderChecksNothing:
        current = CaseFolder("shared");
        testing_support::WriteFile(current, "ldaprc", "TLS_REQCERT never\n");
        break;
      case Settings::kCurrentFolderTrustsTheServer:
        current = CaseFolder("shared");
        testing_support::WriteFile(current, "ldaprc",
                                   "TLS_CACERT " + state_["DIR"] + "/server.pem\n");
        break;
      case Settings::kVariableChecksNothing:
        variables.push_back("LDAPCONF=" + state_["LDAP_CONF"]);
        variables.push_back("LDAPTLS_REQCERT=never");
        break;
      case Settings::kHomeAllowsAnyCertificate:
        home = CaseFolder("home");
        testing_support::WriteFile(home, ".ldaprc",
                                   "TLS_CACERT " + state_["CA_FILE"] + "\nTLS_REQCERT allow\n");
        break;
      case Settings::kVariableSkipsTheName:
        variables.push_back("LDAPCONF=" + state_["LDAP_CONF"]);
        variables.push_back("LDAPTLS_REQSAN=never");
        break;
    }
    std::vector<std::string> command = {kScript, "exec",  StatePath(GetParam().variant),
                                        "env",   "-u",    "LDAPNOINIT",
                                        "-C",    current, "HOME=" + home};
    command.insert(command.end(), variables.begin(), variables.end());
    command.insert(command.end(), {DSVALCPY_BINARY, ".Tamsk.OU.O", ".Velder.OU.O", "Title"});
    return RunProcess(command, environment);
  }

  std::map<std::string, std::string> state_;
  testing_support::ServerState server_;
};

TEST_P(TlsTest, RunsTheCommand) {
  const TlsCase& c = GetParam();
  ASSERT_TRUE(state_.count(c.uriKey)) << c.variant << " has no " << c.uriKey;
  const auto source = testing_support::LdapValues(server_, "cn=Tamsk,ou=OU,o=O", "title");
  const auto before = testing_support::LdapValues(server_, "cn=Velder,ou=OU,o=O", "title");
  ASSERT_TRUE(source && before);
  ASSERT_NE(Sorted(*source), Sorted(*before)) << "the case would pass with nothing copied";

  const ProcessResult run = RunCommand(state_[c.uriKey], c.settings, c.password);
  EXPECT_EQ(run.out, c.out);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, c.status);

  const auto after = testing_support::LdapValues(server_, "cn=Velder,ou=OU,o=O", "title");
  ASSERT_TRUE(after);
  EXPECT_EQ(Sorted(*after), Sorted(c.outcome == Outcome::kCopied ? *source : *before));

  const std::string log = ReadWhole(state_["LOG"]);
  // The client reached this server at its namespace address, so a refusal above is the
  // TLS check's or the bind rule's, not an unreachable host.
  EXPECT_NE(log.find("ACCEPT from IP=" + state_["ADDRESS"] + ":"), std::string::npos) << log;
  const ProcessResult binds = RunProcess({kScript, "binds", StatePath(c.variant)});
  ASSERT_EQ(binds.status, 0) << binds.err;
  const std::size_t bind = log.find(" BIND dn=\"" + state_["ADMIN_DN"] + "\" method=128");
  const std::size_t startTls = log.find(" STARTTLS\n");
  const std::size_t startTlsRequest = log.find(" EXT oid=1.3.6.1.4.1.1466.20037");
  if (c.outcome == Outcome::kNoBind) {
    EXPECT_EQ(binds.out, "") << "the password reached the server";
  } else {
    EXPECT_NE(binds.out, "");
    EXPECT_NE(bind, std::string::npos) << log;
  }
  switch (c.startTls) {
    case StartTls::kNone:
      EXPECT_EQ(startTlsRequest, std::string::npos) << log;
      EXPECT_EQ(startTls, std::string::npos) << log;
      break;
    case StartTls::kRequested:
      EXPECT_NE(startTlsRequest, std::string::npos) << log;
      EXPECT_EQ(log.find("TLS established"), std::string::npos) << log;
      break;
    case StartTls::kDone:
      ASSERT_NE(startTls, std::string::npos) << log;
      if (bind != std::string::npos) {
        EXPECT_LT(startTls, bind) << log;
      }
      break;
  }
  if (c.outcome == Outcome::kCopied) {
    EXPECT_NE(log.find("TLS established"), std::string::npos) << log;
  }
}

INSTANTIATE_TEST_SUITE_P(Variants, TlsTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<TlsCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace dsvalcpy::ldap
