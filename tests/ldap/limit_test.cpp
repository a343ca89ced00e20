// The built dsvalcpy against a private server whose size limit cuts every search short
// (slapd_fixture.sh's limited server).

#include <gtest/gtest.h>

#include <string>

#include "tests/support/ldap_support.h"

namespace dsvalcpy::ldap {
namespace {

using testing_support::EnvironmentChanges;
using testing_support::ProcessResult;
using testing_support::RunProcess;

// A server whose size limit cuts its answers short: the read is refused as incomplete
// (-700) before anything changes, whatever part of the values came.
TEST(LdapLimitTest, AnAnswerCutAtASizeLimitIsRefusedBeforeAnythingChanges) {
  const testing_support::ServerState server =
      testing_support::ReadServerState(DSVALCPY_LIMITED_STATE);
  // The administrator is beyond the limit, so it can tell what the entry holds.
  auto titles = [&server]() {
    return RunProcess({"ldapsearch", "-x", "-H", server.ldapiUri, "-D", server.adminDn, "-y",
                       server.adminPasswordFile, "-LLL", "-b", "cn=Velder,ou=OU,o=O", "-s", "base",
                       "(objectClass=*)", "title"},
                      testing_support::IsolatedEnvironment());
  };
  const ProcessResult before = titles();
  ASSERT_EQ(before.status, 0) << before.err;
  ASSERT_NE(before.out.find("title: Clerk"), std::string::npos) << before.out;
  EnvironmentChanges environment = testing_support::IsolatedEnvironment();
  environment["DSVALCPY_TREE"] = server.ldapiUri + "/";
  const ProcessResult run =
      RunProcess({DSVALCPY_BINARY, ".Tamsk.OU.O", ".Velder.OU.O", "Title"}, environment);
  EXPECT_EQ(run.out, "Error! .Tamsk.OU.O -NWDSReadObjectInfo returned -700.\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(titles().out, before.out);
}

}  // namespace
}  // namespace dsvalcpy::ldap
