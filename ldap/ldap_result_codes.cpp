#include "ldap/ldap_result_codes.h"

#include "ldap/ldap_client.h"

namespace dsvalcpy::ldap {

namespace {

// Results the table reads that the tree sends nothing to provoke: two refusals of a bind
// (RFC 4511's authMethodNotSupported and strongerAuthRequired), and the client's own for
// referrals followed too far, should a client follow them.
constexpr int kAuthMethodNotSupported = 7;
constexpr int kStrongerAuthRequired = 8;
constexpr int kReferralLimitExceeded = -17;

}  // namespace

ResultCode CodeForLdapResult(int result, LdapCall call) {
  switch (result) {
    case ldap_codes::kSuccess:
      return directory::kSuccess;
    case ldap_codes::kNoSuchObject:
      return directory::kNoSuchObject;
    case ldap_codes::kNoSuchAttribute:
      // A stream without its value waits for it; elsewhere the entry just lacks the value.
      return call == LdapCall::kStream ? directory::kNoSuchValue : directory::kNoSuchAttribute;
    case ldap_codes::kServerDown:
    case ldap_codes::kConnectError:
      return ldap::kLdapUnreachable;
    case ldap_codes::kTimeout:
      // The client's own limit on a whole answer ran out.
      return ldap::kLdapTimeLimit;
    case ldap_codes::kInvalidCredentials:
      return ldap::kLdapInvalidCredentials;
    case kAuthMethodNotSupported:
    case kStrongerAuthRequired:
    case ldap_codes::kConfidentialityRequired:
    case ldap_codes::kInappropriateAuth:
      return ldap::kLdapAuthMethodRefused;
    case ldap_codes::kInsufficientAccess:
      return ldap::kLdapInsufficientAccess;
    case ldap_codes::kBusy:
    case ldap_codes::kUnavailable:
      return ldap::kLdapBusy;
    case ldap_codes::kUnwillingToPerform:
      return ldap::kLdapUnwillingToPerform;
    case ldap_codes::kConstraintViolation:
      return ldap::kLdapConstraintViolation;
    case ldap_codes::kInvalidSyntax:
      return ldap::kLdapInvalidSyntax;
    case ldap_codes::kUndefinedType:
      return client::kUnknownAttribute;
    case ldap_codes::kObjectClassViolation:
      return ldap::kLdapObjectClassViolation;
    case ldap_codes::kNamingViolation:
    case ldap_codes::kNotAllowedOnRdn:
      return ldap::kLdapNotAllowedOnRdn;
    case ldap_codes::kInvalidDnSyntax:
      return ldap::kLdapInvalidDn;
    case ldap_codes::kReferral:
    case ldap_codes::kPartialResults:  // an LDAPv2 server's referral
    case kReferralLimitExceeded:
      // Referrals are not chased: the entry is held by a server the run is not bound to.
      return ldap::kLdapReferral;
    case ldap_codes::kSizeLimitExceeded:
    case ldap_codes::kAdminLimitExceeded:
      // A read that a limit cut short holds only some of the values; copying those would
      // leave a partial destination. Elsewhere the limit is an answer like any other.
      if (call == LdapCall::kSearch) return directory::kReplyIncomplete;
      return ldap::kLdapOtherBase - result;
    default:
      return ldap::kLdapOtherBase - result;
  }
}

}  // namespace dsvalcpy::ldap
