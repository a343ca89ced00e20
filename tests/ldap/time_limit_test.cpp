// DSVALCPY_LDAP_TIMEOUT as the LDAP tree reads it: whole seconds from 1 to 3600, or the
// default when unset.

#include "ldap/time_limit.h"

#include <gtest/gtest.h>

#include <string>

#include "ldap/ldap_result_codes.h"

namespace dsvalcpy::ldap {
namespace {

TEST(TimeLimitTest, ReadsWholeSecondsWithinTheBounds) {
  struct Case {
    const char* setting;
    ResultCode code;
    long seconds;  // the limit read, when it is read
  };
  const Case cases[] = {
      {"", 0, 60},
      {"1", 0, 1},
      {"30", 0, 30},
      {"007", 0, 7},
      {"3600", 0, 3600},
      {"0", kLdapBadTimeLimit, 0},
      {"3601", kLdapBadTimeLimit, 0},
      {"99999999999999999999999", kLdapBadTimeLimit, 0},
      {"-1", kLdapBadTimeLimit, 0},
      {"+1", kLdapBadTimeLimit, 0},
      {" 1", kLdapBadTimeLimit, 0},
      {"1 ", kLdapBadTimeLimit, 0},
      {"1.5", kLdapBadTimeLimit, 0},
      {"1s", kLdapBadTimeLimit, 0},
      {"ten", kLdapBadTimeLimit, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.setting + "\"");
    std::chrono::seconds limit{-1};
    EXPECT_EQ(ReadTimeLimit(c.setting, limit), c.code);
    if (c.code == 0) {
      EXPECT_EQ(limit.count(), c.seconds);
    } else {
      EXPECT_EQ(limit.count(), -1) << "a refused setting leaves the limit alone";
    }
  }
  EXPECT_EQ(kDefaultTimeLimit.count(), 60);
}

}  // namespace
}  // namespace dsvalcpy::ldap
