// A provider and a consumer slapd joined by syncrepl: a synchronization that the command
// makes against the provider reaches the consumer, the destination holding the source's
// values there too.

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/ldap_support.h"

namespace dsvalcpy::ldap {
namespace {

using testing_support::LdapValues;
using testing_support::ServerState;
using Values = std::vector<std::string>;

// Replication is the servers' own work, done a moment after the provider's change; the
// bound only keeps a broken replica from hanging the suite.
std::optional<Values> AwaitValues(const ServerState& server, const std::string& dn,
                                  const std::string& attribute, const Values& wanted) {
  std::optional<Values> seen;
  for (int attempt = 0; attempt < 300; ++attempt) {
    seen = LdapValues(server, dn, attribute);
    if (seen == wanted) break;
    usleep(50 * 1000);
  }
  return seen;
}

TEST(ReplicationTest, ASynchronizationOnTheProviderIsSeenOnTheConsumer) {
  const ServerState provider = testing_support::ReadServerState(DSVALCPY_PROVIDER_STATE);
  const ServerState consumer = testing_support::ReadServerState(DSVALCPY_CONSUMER_STATE);
  struct Case {
    const char* context;
    Values args;
    const char* out;
    const char* source;
    const char* destination;
    const char* attribute;
  };
  const Case cases[] = {
      {"",
       {".Tamsk.OU.O", "Velder.OU.O", "Title"},
       "Success! Synchronized: .Tamsk.OU.O \"title\" -> Velder.OU.O\n",
       "cn=Tamsk,ou=OU,o=O",
       "cn=Velder,ou=OU,o=O",
       "title"},
      {"o=O",
       {"Caddow", "Glimmerby", "Login Script"},
       "Success! Synchronized: Caddow \"loginScript\" -> Glimmerby\n",
       "cn=Caddow,o=O",
       "cn=Glimmerby,o=O",
       "loginScript"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    const std::optional<Values> source = LdapValues(provider, c.source, c.attribute);
    ASSERT_TRUE(source && !source->empty());
    ASSERT_NE(LdapValues(consumer, c.destination, c.attribute), source);

    testing_support::EnvironmentChanges environment = testing_support::IsolatedEnvironment();
    environment["DSVALCPY_TREE"] = provider.ldapiUri + "/" + c.context;
    Values args = c.args;
    args.insert(args.begin(), DSVALCPY_BINARY);
    const testing_support::ProcessResult run = testing_support::RunProcess(args, environment);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.status, 0);

    EXPECT_EQ(LdapValues(provider, c.destination, c.attribute), source);
    EXPECT_EQ(AwaitValues(consumer, c.destination, c.attribute, *source), source);
  }
}

}  // namespace
}  // namespace dsvalcpy::ldap
