// What the README promises about LDAP results: the codes the command reacts to, and one
// rule for every result without a name, so that the server's answer can be read back.

#include "ldap/ldap_result_codes.h"

#include <gtest/gtest.h>
#include <ldap.h>

namespace dsvalcpy::ldap {
namespace {

TEST(LdapResultCodesTest, ResultsMapToTheLibrarysCodes) {
  struct Case {
    int result;
    LdapCall call;
    ResultCode code;
  };
  const Case cases[] = {
      {LDAP_SUCCESS, LdapCall::kModify, 0},
      {LDAP_NO_SUCH_OBJECT, LdapCall::kModify, directory::kNoSuchObject},
      {LDAP_NO_SUCH_OBJECT, LdapCall::kStream, directory::kNoSuchObject},
      // A stream without its value is waited for; elsewhere the value is just not there.
      {LDAP_NO_SUCH_ATTRIBUTE, LdapCall::kStream, directory::kNoSuchValue},
      {LDAP_NO_SUCH_ATTRIBUTE, LdapCall::kSearch, directory::kNoSuchAttribute},
      {LDAP_NO_SUCH_ATTRIBUTE, LdapCall::kModify, directory::kNoSuchAttribute},
      {LDAP_INVALID_CREDENTIALS, LdapCall::kBind, ldap::kLdapInvalidCredentials},
      {LDAP_SERVER_DOWN, LdapCall::kBind, ldap::kLdapUnreachable},
      {LDAP_SERVER_DOWN, LdapCall::kModify, ldap::kLdapUnreachable},
      // libldap's limit on an answer ran out: the time limit's own code, whatever the call.
      {LDAP_TIMEOUT, LdapCall::kBind, ldap::kLdapTimeLimit},
      {LDAP_TIMEOUT, LdapCall::kSearch, ldap::kLdapTimeLimit},
      {LDAP_TIMEOUT, LdapCall::kModify, ldap::kLdapTimeLimit},
      {LDAP_TIMEOUT, LdapCall::kStream, ldap::kLdapTimeLimit},
      {LDAP_UNDEFINED_TYPE, LdapCall::kModify, client::kUnknownAttribute},
      {LDAP_UNDEFINED_TYPE, LdapCall::kSearch, client::kUnknownAttribute},
      // The refusals of real servers, each to its named code.
      {LDAP_INSUFFICIENT_ACCESS, LdapCall::kModify, ldap::kLdapInsufficientAccess},
      {LDAP_INSUFFICIENT_ACCESS, LdapCall::kSearch, ldap::kLdapInsufficientAccess},
      {LDAP_CONSTRAINT_VIOLATION, LdapCall::kModify, ldap::kLdapConstraintViolation},
      {LDAP_OBJECT_CLASS_VIOLATION, LdapCall::kModify, ldap::kLdapObjectClassViolation},
      {LDAP_BUSY, LdapCall::kModify, ldap::kLdapBusy},
      {LDAP_UNAVAILABLE, LdapCall::kSearch, ldap::kLdapBusy},
      {LDAP_UNWILLING_TO_PERFORM, LdapCall::kModify, ldap::kLdapUnwillingToPerform},
      {LDAP_REFERRAL, LdapCall::kModify, ldap::kLdapReferral},
      {LDAP_REFERRAL, LdapCall::kSearch, ldap::kLdapReferral},
      {LDAP_REFERRAL_LIMIT_EXCEEDED, LdapCall::kSearch, ldap::kLdapReferral},
      // A read cut short by a limit holds only part of the values: refused as incomplete.
      {LDAP_SIZELIMIT_EXCEEDED, LdapCall::kSearch, directory::kReplyIncomplete},
      {LDAP_ADMINLIMIT_EXCEEDED, LdapCall::kSearch, directory::kReplyIncomplete},
      // Every other result r is -1000 - r.
      {LDAP_SIZELIMIT_EXCEEDED, LdapCall::kModify, -1004},
      {LDAP_ADMINLIMIT_EXCEEDED, LdapCall::kModify, -1011},
      {LDAP_TYPE_OR_VALUE_EXISTS, LdapCall::kModify, -1020},
      {LDAP_OTHER, LdapCall::kModify, -1080},
      {LDAP_LOCAL_ERROR, LdapCall::kModify, -998},
      {LDAP_NO_MEMORY, LdapCall::kSearch, -990},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    EXPECT_EQ(CodeForLdapResult(c.result, c.call), c.code);
  }
}

}  // namespace
}  // namespace dsvalcpy::ldap
