#pragma once

#include <cstdint>

namespace dsvalcpy::directory {

// Every result of a client-library call: 0 on success, otherwise a negative code.
using ResultCode = std::int32_t;

inline constexpr ResultCode kSuccess = 0;

// Codes the command reacts to.
inline constexpr ResultCode kNoSuchObject = -601;     // the object is not (yet) known
inline constexpr ResultCode kNoSuchValue = -602;      // a stream attribute holds no value (yet)
inline constexpr ResultCode kNoSuchAttribute = -603;  // the object holds no value of the attribute

// The client library's own codes. Each is negative and distinct; the README lists them.
// A read whose reply did not hold every value: following replies were not requested.
inline constexpr ResultCode kReplyIncomplete = -700;

// Object names.
inline constexpr ResultCode kMalformedName = -701;  // empty component, type without value, ...
inline constexpr ResultCode kAmbiguousName = -702;  // a name that matches two objects
inline constexpr ResultCode kNameTooLong = -703;    // object name over 1023, attribute over 259

// Order of use: the client must be started, and the tables loaded, before contexts exist.
inline constexpr ResultCode kClientNotStarted = -704;
inline constexpr ResultCode kUnicodeTablesNotLoaded = -705;

// Arguments: a null pointer, a reserved argument that is not null, an information type or
// flag this library does not serve, a buffer size outside 64 to kBufferSize, an empty
// attribute name.
inline constexpr ResultCode kBadArgument = -706;

// Handles.
inline constexpr ResultCode kUnknownContext = -707;  // never created, or already released
inline constexpr ResultCode kUnknownBuffer = -708;   // never allocated, or already released

// Buffers.
inline constexpr ResultCode kBufferNotInitialized = -709;  // no NWDSInitBuf, nor a reply
inline constexpr ResultCode kBufferWrongOperation = -710;  // holds another operation's data
inline constexpr ResultCode kBufferFull = -711;            // the put does not fit
inline constexpr ResultCode kBufferEnd = -712;             // a get past the last item
inline constexpr ResultCode kBufferCorrupt = -713;         // bytes that are not a valid layout

// Syntaxes and values.
inline constexpr ResultCode kUnknownSyntax = -714;   // a syntax id this library does not know
inline constexpr ResultCode kSyntaxMismatch = -715;  // not the syntax of the attribute
inline constexpr ResultCode kInvalidValue = -716;    // bytes that are no value of the syntax

// Changes, reads and streams.
inline constexpr ResultCode kBadChangeKind = -717;       // neither add value nor remove attribute
inline constexpr ResultCode kBadStreamMode = -718;       // neither read nor write
inline constexpr ResultCode kUnknownAttribute = -719;    // a name the tree's schema does not know
inline constexpr ResultCode kChangeWithoutValue = -720;  // add change and its value not paired
inline constexpr ResultCode kBadIterationHandle = -721;  // not a point a read handed back
inline constexpr ResultCode kResultTooLong = -722;       // the tree's answer does not fit the field
inline constexpr ResultCode kValueTooLarge = -723;       // one value larger than a whole reply
inline constexpr ResultCode kStreamFailed = -724;        // the stream's bytes could not be reached

// The embedded store's own codes (the store behind DSVALCPY_TREE and dstree).
inline constexpr ResultCode kStoreNoLocation = -801;  // DSVALCPY_TREE, XDG_DATA_HOME, HOME unset
inline constexpr ResultCode kStoreMissing = -802;     // no file where the store should be
inline constexpr ResultCode kStoreUnreadable = -803;  // the file cannot be opened for reading
inline constexpr ResultCode kStoreForeign = -804;     // a file, or database, that is no store
inline constexpr ResultCode kStoreVersion = -805;     // a store of a format version not served
inline constexpr ResultCode kStoreCorrupt = -806;     // a store whose contents are damaged
inline constexpr ResultCode kStoreReadOnly = -807;    // the store cannot be written
inline constexpr ResultCode kStoreBusy = -808;        // another run held the store too long
inline constexpr ResultCode kStoreFailure = -809;     // the database failed (disk full, I/O)
inline constexpr ResultCode kStoreExists = -810;      // init over a file that already exists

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
// What the server answered to an operation.
inline constexpr ResultCode kLdapInsufficientAccess = -910;    // the bound identity may not
inline constexpr ResultCode kLdapBusy = -911;                  // busy or unavailable
inline constexpr ResultCode kLdapUnwillingToPerform = -912;    // refused by the server's rules
inline constexpr ResultCode kLdapConstraintViolation = -913;   // e.g. a second single value
inline constexpr ResultCode kLdapInvalidSyntax = -914;         // a value not of the syntax
inline constexpr ResultCode kLdapObjectClassViolation = -915;  // the entry may not hold it
inline constexpr ResultCode kLdapNotAllowedOnRdn = -916;       // would unname the entry
inline constexpr ResultCode kLdapInvalidDn = -917;             // the server refused the DN
// The LDAP tree's values.
inline constexpr ResultCode kLdapSeveralStreamValues = -920;  // a stream with two values
inline constexpr ResultCode kLdapIntegerOutOfRange = -921;    // an INTEGER beyond 32 bits
// Any other LDAP result code r, the server's (r > 0) or libldap's own (r < 0), is reported
// as kLdapOtherBase - r: -1001 and below for the server's, -999 to -982 for libldap's.
inline constexpr ResultCode kLdapOtherBase = -1000;

}  // namespace dsvalcpy::directory
