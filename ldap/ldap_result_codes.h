#pragma once

#include "client/client_result_codes.h"
#include "directory/result_codes.h"

namespace dsvalcpy::ldap {

using directory::ResultCode;

// The LDAP tree's own codes (DSVALCPY_TREE naming an ldap://, ldaps:// or ldapi:// URI).
// Connecting and binding: NWCallsInit returns these.
inline constexpr ResultCode kLdapBadUri = -900;              // not one well-formed LDAP URI
inline constexpr ResultCode kLdapUnreachable = -901;         // no connection, or TLS failed
inline constexpr ResultCode kLdapBindIncomplete = -902;      // bind DN or password missing
inline constexpr ResultCode kLdapPasswordUnreadable = -903;  // the password file is unreadable
inline constexpr ResultCode kLdapUnprotectedBind = -904;     // password neither over TLS nor local
inline constexpr ResultCode kLdapInvalidCredentials = -905;  // DN and password refused
inline constexpr ResultCode kLdapAuthMethodRefused = -906;   // the server wants another bind
inline constexpr ResultCode kLdapSchemaUnreadable = -907;    // the subschema cannot be read
inline constexpr ResultCode kLdapModuleMissing = -908;       // the LDAP tree's module won't load
inline constexpr ResultCode kLdapBadTimeLimit = -909;        // DSVALCPY_LDAP_TIMEOUT is no limit
// What the server answered to an operation.
inline constexpr ResultCode kLdapInsufficientAccess = -910;    // the bound identity may not
inline constexpr ResultCode kLdapBusy = -911;                  // busy or unavailable
inline constexpr ResultCode kLdapUnwillingToPerform = -912;    // refused by the server's rules
inline constexpr ResultCode kLdapConstraintViolation = -913;   // e.g. a second single value
inline constexpr ResultCode kLdapInvalidSyntax = -914;         // a value not of the syntax
inline constexpr ResultCode kLdapObjectClassViolation = -915;  // the entry may not hold it
inline constexpr ResultCode kLdapNotAllowedOnRdn = -916;       // would unname the entry
inline constexpr ResultCode kLdapInvalidDn = -917;             // the server refused the DN
inline constexpr ResultCode kLdapReferral = -918;              // the entry is on another server
inline constexpr ResultCode kLdapTimeLimit = -919;  // the server did not answer within the limit
// The LDAP tree's values.
inline constexpr ResultCode kLdapSeveralStreamValues = -920;  // a stream with two values
inline constexpr ResultCode kLdapIntegerOutOfRange = -921;    // an INTEGER beyond 32 bits
inline constexpr ResultCode kLdapWrongEntry = -922;  // a base search answered with another entry
// Any other LDAP result code r, the server's (r > 0) or the client's own (r < 0), is reported
// as kLdapOtherBase - r: -1001 and below for the server's, -999 to -982 for the client's.
inline constexpr ResultCode kLdapOtherBase = -1000;

// Every named code above, for the check that no two folders' codes collide (the codes made
// from kLdapOtherBase lie below -981, apart from every named one).
inline constexpr ResultCode kLdapCodes[] = {kLdapBadUri,
                                            kLdapUnreachable,
                                            kLdapBindIncomplete,
                                            kLdapPasswordUnreadable,
                                            kLdapUnprotectedBind,
                                            kLdapInvalidCredentials,
                                            kLdapAuthMethodRefused,
                                            kLdapSchemaUnreadable,
                                            kLdapModuleMissing,
                                            kLdapBadTimeLimit,
                                            kLdapInsufficientAccess,
                                            kLdapBusy,
                                            kLdapUnwillingToPerform,
                                            kLdapConstraintViolation,
                                            kLdapInvalidSyntax,
                                            kLdapObjectClassViolation,
                                            kLdapNotAllowedOnRdn,
                                            kLdapInvalidDn,
                                            kLdapReferral,
                                            kLdapTimeLimit,
                                            kLdapSeveralStreamValues,
                                            kLdapIntegerOutOfRange,
                                            kLdapWrongEntry};

// The kind of call an LDAP result answers, where one result means different things.
enum class LdapCall {
  kBind,
  kSearch,  // reading an entry or its values
  kModify,
  kStream,  // opening, sizing or writing a stream attribute's value
};

// The client library's code for an LDAP result code (ldap_client.h's ldap_codes): 0 for success,
// the codes the command reacts to for a missing entry or value, -700 for a read that a size or
// administrative limit cut short (its values are not all there), a named code for the common
// refusals, and kLdapOtherBase - result for every other one, so that the server's answer can be
// read back from the code.
[[nodiscard]] ResultCode CodeForLdapResult(int result, LdapCall call);

}  // namespace dsvalcpy::ldap
