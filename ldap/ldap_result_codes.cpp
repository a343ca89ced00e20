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
    case LDAP_TIMEOUT:
      return directory::kLdapUnreachable;
    case LDAP_INVALID_CREDENTIALS:
      return directory::kLdapInvalidCredentials;
    case LDAP_AUTH_METHOD_NOT_SUPPORTED:
    case LDAP_STRONG_AUTH_REQUIRED:
    case LDAP_CONFIDENTIALITY_REQUIRED:
    case LDAP_INAPPROPRIATE_AUTH:
      return directory::kLdapAuthMethodRefused;
    case LDAP_INSUFFICIENT_ACCESS:
      return directory::kLdapInsufficientAccess;
    case LDAP_BUSY:
    case LDAP_UNAVAILABLE:
      return directory::kLdapBusy;
    case LDAP_UNWILLING_TO_PERFORM:
      return directory::kLdapUnwillingToPerform;
    case LDAP_CONSTRAINT_VIOLATION:
      return directory::kLdapConstraintViolation;
    case LDAP_INVALID_SYNTAX:
      return directory::kLdapInvalidSyntax;
    case LDAP_UNDEFINED_TYPE:
      return directory::kUnknownAttribute;
    case LDAP_OBJECT_CLASS_VIOLATION:
      return directory::kLdapObjectClassViolation;
    case LDAP_NAMING_VIOLATION:
    case LDAP_NOT_ALLOWED_ON_RDN:
      return directory::kLdapNotAllowedOnRdn;
    case LDAP_INVALID_DN_SYNTAX:
      return directory::kLdapInvalidDn;
    default:
      return directory::kLdapOtherBase - result;
  }
}

}  // namespace dsvalcpy::ldap
