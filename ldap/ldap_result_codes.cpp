#include "ldap/ldap_result_codes.h"

#include <ldap.h>

namespace dsvalcpy::ldap {

ResultCode CodeForLdapResult(int result, LdapCall call) {
  switch (result) {
    case LDAP_SUCCESS:
      return directory::kSuccess;
    case LDAP_NO_SUCH_OBJECT:
      return directory::kNoSuchObject;
    case LDAP_NO_SUCH_ATTRIBUTE:
      // A stream without its value waits for it; elsewhere the entry just lacks the value.
      return call == LdapCall::kStream ? directory::kNoSuchValue : directory::kNoSuchAttribute;
    case LDAP_SERVER_DOWN:
    case LDAP_CONNECT_ERROR:
      return ldap::kLdapUnreachable;
    case LDAP_TIMEOUT:
      // libldap's own limit on a whole answer (LDAP_OPT_TIMEOUT) ran out.
      return ldap::kLdapTimeLimit;
    case LDAP_INVALID_CREDENTIALS:
      return ldap::kLdapInvalidCredentials;
    case LDAP_AUTH_METHOD_NOT_SUPPORTED:
    case LDAP_STRONG_AUTH_REQUIRED:
    case LDAP_CONFIDENTIALITY_REQUIRED:
    case LDAP_INAPPROPRIATE_AUTH:
      return ldap::kLdapAuthMethodRefused;
    case LDAP_INSUFFICIENT_ACCESS:
      return ldap::kLdapInsufficientAccess;
    case LDAP_BUSY:
    case LDAP_UNAVAILABLE:
      return ldap::kLdapBusy;
    case LDAP_UNWILLING_TO_PERFORM:
      return ldap::kLdapUnwillingToPerform;
    case LDAP_CONSTRAINT_VIOLATION:
      return ldap::kLdapConstraintViolation;
    case LDAP_INVALID_SYNTAX:
      return ldap::kLdapInvalidSyntax;
    case LDAP_UNDEFINED_TYPE:
      return client::kUnknownAttribute;
    case LDAP_OBJECT_CLASS_VIOLATION:
      return ldap::kLdapObjectClassViolation;
    case LDAP_NAMING_VIOLATION:
    case LDAP_NOT_ALLOWED_ON_RDN:
      return ldap::kLdapNotAllowedOnRdn;
    case LDAP_INVALID_DN_SYNTAX:
      return ldap::kLdapInvalidDn;
    case LDAP_REFERRAL:
    case LDAP_PARTIAL_RESULTS:  // an LDAPv2 server's referral
    case LDAP_REFERRAL_LIMIT_EXCEEDED:
      // Referrals are not chased: the entry is held by a server the run is not bound to.
      return ldap::kLdapReferral;
    case LDAP_SIZELIMIT_EXCEEDED:
    case LDAP_ADMINLIMIT_EXCEEDED:
      // A read that a limit cut short holds only some of the values; copying those would
      // leave a partial destination. Elsewhere the limit is an answer like any other.
      if (call == LdapCall::kSearch) return directory::kReplyIncomplete;
      return ldap::kLdapOtherBase - result;
    default:
      return ldap::kLdapOtherBase - result;
  }
}

}  // namespace dsvalcpy::ldap
