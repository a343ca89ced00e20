// The built command's preview against a private slapd that logs every operation: the whole
// output, and no modify in the server's log.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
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

// A private server of the sample tree that logs every operation it performs (slapd's stats
// level: a modify is a "MOD dn=" line). Stopped by its process id when the test ends.
class LoggingServer {
 public:
  LoggingServer() : state_(std::string(DSVALCPY_LDAP_STATE) + ".dry-run") {
    const ProcessResult start = RunProcess({DSVALCPY_LDAP_FIXTURE, "start", state_, "witness"});
    EXPECT_EQ(start.status, 0) << start.err;
    server = testing_support::ReadServerState(state_);
    log_ = testing_support::ReadStateValues(state_)["LOG"];
    EXPECT_FALSE(log_.empty());
  }
  ~LoggingServer() { RunProcess({DSVALCPY_LDAP_FIXTURE, "stop", state_}); }
  LoggingServer(const LoggingServer&) = delete;
  LoggingServer& operator=(const LoggingServer&) = delete;

  std::string Log() const {
    std::ifstream file(log_);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }

  // The log from `from` on, once the run's connection has been logged as closed: the server
  // writes as it goes, and a run's last lines may still be on their way when it ends.
  std::string LogAfter(std::size_t from) const {
    std::string log;
    for (int i = 0; i < 100 && log.find(" closed") == std::string::npos; ++i) {
      log = Log().substr(from);
      if (log.find(" closed") == std::string::npos) ::usleep(20000);
    }
    return log;
  }

  testing_support::ServerState server;

 private:
  std::string state_;
  std::string log_;
};

ProcessResult RunCommand(const LoggingServer& witness, const Values& names, const char* dryRun) {
  EnvironmentChanges environment = testing_support::IsolatedEnvironment();
  environment["DSVALCPY_TREE"] = witness.server.ldapiUri + "/o=O";
  environment["DSVALCPY_DRY_RUN"] = dryRun;
  Values args = names;
  args.insert(args.begin(), DSVALCPY_BINARY);
  return RunProcess(args, environment);
}

struct PreviewCase {
  Values names;
  std::string out;
};

TEST(LdapDryRunTest, PrintsThePreviewAndTheServerSeesNoModify) {
  LoggingServer witness;
  const PreviewCase cases[] = {
      {{".Tamsk.OU.O", ".Velder.OU.O", "Title"},
       "- \"Clerk\"\n"
       "+ \"Engineer\"\n"
       "+ \"Lead\"\n"
       "Dry run! Would synchronize: .Tamsk.OU.O \"title\" -> .Velder.OU.O\n"},
      {{".Tamsk.OU.O", ".Velder.OU.O", "audio"},
       "- <octets 9 bytes, fnv1a-64 cd4ec09e6364b429>\n"
       "+ <octets 8 bytes, fnv1a-64 f7252359efaf97a6>\n"
       "Dry run! Would synchronize: .Tamsk.OU.O \"audio\" -> .Velder.OU.O\n"},
      {{"Caddow", "Glimmerby", "Login Script"},
       "- <stream 73 bytes, fnv1a-64 f8a71747397e9aee>\n"
       "+ <stream 34 bytes, fnv1a-64 9ab942ad78041b88>\n"
       "Dry run! Would synchronize: Caddow \"loginScript\" -> Glimmerby\n"},
  };
  for (const PreviewCase& c : cases) {
    SCOPED_TRACE(c.names.back());
    const std::size_t before = witness.Log().size();
    const ProcessResult run = RunCommand(witness, c.names, "1");
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
    const std::string log = witness.LogAfter(before);
    EXPECT_NE(log.find(" SRCH "), std::string::npos) << log;
    EXPECT_EQ(log.find(" MOD "), std::string::npos) << log;
  }
  EXPECT_EQ(testing_support::LdapValues(witness.server, "cn=Velder,ou=OU,o=O", "title"),
            Values{"Clerk"});

  // The same run for real: the log shows its modify, so the check above can see one.
  const std::size_t before = witness.Log().size();
  const ProcessResult run = RunCommand(witness, {".Tamsk.OU.O", ".Velder.OU.O", "Title"}, "");
  EXPECT_EQ(run.out, "Success! Synchronized: .Tamsk.OU.O \"title\" -> .Velder.OU.O\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(witness.LogAfter(before).find(" MOD "), std::string::npos);
  EXPECT_EQ(testing_support::LdapValues(witness.server, "cn=Velder,ou=OU,o=O", "title"),
            (Values{"Engineer", "Lead"}));
}

}  // namespace
}  // namespace dsvalcpy::ldap
