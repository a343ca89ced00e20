#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "directory/result_codes.h"
#include "platform/file_system.h"
#include "platform/sockets.h"

// The one seam between the LDAP tree and the system's LDAP client library: one connection to
// one server, with the few operations the tree sends. Everything above it (the URL, the
// password's rules, DNs, the subschema's descriptions, the controls' values, the plans of
// modifies) is the tree's own code and the same on every system; below it each system's
// client layer (libldap on POSIX systems, the system's LDAP client on Windows) only moves
// requests and answers.

namespace dsvalcpy::ldap {

using directory::ResultCode;

// The results an operation gives: the server's result codes (RFC 4511, 0 and up) and the
// client's own, which are numbered as below on every system (negative, as libldap numbers
// them), so that one table (ldap_result_codes.h) reads them all.
namespace ldap_codes {
inline constexpr int kSuccess = 0;
inline constexpr int kOperationsError = 1;
inline constexpr int kProtocolError = 2;
inline constexpr int kSizeLimitExceeded = 4;
inline constexpr int kPartialResults = 9;
inline constexpr int kReferral = 10;
inline constexpr int kAdminLimitExceeded = 11;
inline constexpr int kConfidentialityRequired = 13;
inline constexpr int kNoSuchAttribute = 16;
inline constexpr int kUndefinedType = 17;
inline constexpr int kConstraintViolation = 19;
inline constexpr int kInvalidSyntax = 21;
inline constexpr int kNoSuchObject = 32;
inline constexpr int kInvalidDnSyntax = 34;
inline constexpr int kInappropriateAuth = 48;
inline constexpr int kInvalidCredentials = 49;
inline constexpr int kInsufficientAccess = 50;
inline constexpr int kBusy = 51;
inline constexpr int kUnavailable = 52;
inline constexpr int kUnwillingToPerform = 53;
inline constexpr int kNamingViolation = 64;
inline constexpr int kObjectClassViolation = 65;
inline constexpr int kNotAllowedOnRdn = 67;
inline constexpr int kOther = 80;
inline constexpr int kAssertionFailed = 122;
// The client's own.
inline constexpr int kServerDown = -1;        // the connection was lost, or never made
inline constexpr int kLocalError = -2;        // the client failed on its side
inline constexpr int kEncodingError = -3;     // a request could not be encoded
inline constexpr int kDecodingError = -4;     // an answer could not be decoded
inline constexpr int kTimeout = -5;           // the answer did not come within the limit
inline constexpr int kAuthUnknown = -6;       // the bind method is not known to the client
inline constexpr int kFilterError = -7;       // the search filter is malformed
inline constexpr int kParameterError = -9;    // the client refused a parameter
inline constexpr int kNoMemory = -10;         // the client ran out of memory
inline constexpr int kConnectError = -11;     // the connection could not be made (TLS too)
inline constexpr int kNotSupported = -12;     // the client cannot do what was asked
inline constexpr int kControlNotFound = -13;  // a control asked for is not in the answer
inline constexpr int kNoResults = -14;        // the answer held no result
}  // namespace ldap_codes

// A request or answer control: its OID, whether the server must understand it, and its
// value (BER, already encoded; absent: the control has none).
struct Control {
  std::string oid;
  bool critical = false;
  std::optional<std::string> value;
};

// One attribute of a returned entry: its description as the answer spells it ("title",
// "member;range=0-1499") and its values, byte for byte, in the answer's order.
struct ReturnedAttribute {
  std::string description;
  std::vector<std::string> values;
};

// One entry of a search's answer: its DN as the server wrote it, and its attributes in the
// answer's order.
struct ReturnedEntry {
  std::string dn;
  std::vector<ReturnedAttribute> attributes;
};

// One change of a modify request (RFC 4511's add, delete and replace).
struct ModifyChange {
  enum class Kind { kAdd, kDelete, kReplace };

  Kind kind = Kind::kAdd;
  std::string type;
  std::vector<std::string> values;  // byte for byte; a replace with none removes them all
};

// One connection to one server. Every call waits for the server at most the limit the
// connection was opened with; an answer that does not come in that time gives
// ldap_codes::kTimeout (and TimeRanOut() is then true). Calls are made one at a time.
class LdapClient {
 public:
  virtual ~LdapClient() = default;

  // Makes the connection now if it is not made yet (the first operation makes it
  // otherwise). Gives the result and, over a local socket, the socket's descriptor for a
  // look at its peer (-1 where the system gives none).
  [[nodiscard]] virtual int Connect(int& localSocket) = 0;

  // StartTLS (RFC 4511's extended operation), then the TLS handshake, in which the server's
  // certificate must prove the host the connection was opened to (the system's trusted
  // certificates). The result; kConnectError for a handshake or a certificate that failed.
  [[nodiscard]] virtual int StartTls() = 0;

  // A simple bind; an empty `dn` and `password` bind anonymously. The result.
  [[nodiscard]] virtual int SimpleBind(const std::string& dn, std::string_view password) = 0;

  // A SASL EXTERNAL bind asking for no other identity than the one the connection carries
  // (over a local socket: the process's user). The result.
  [[nodiscard]] virtual int ExternalBind() = 0;

  // One base-scope search of `dn` for `attributes` ("1.1" alone: none) with `filter`
  // (RFC 4515's text), no size or time limit of its own beyond the connection's, and
  // referrals not followed. Gives the result and the entries the answer held (all that
  // came, also with a result other than success).
  [[nodiscard]] virtual int SearchBase(const std::string& dn, const std::string& filter,
                                       const std::vector<std::string>& attributes,
                                       std::vector<ReturnedEntry>& entries) = 0;

  // One modify operation of `dn` with `changes` and the request `controls`. Gives the
  // result and the answer's controls. An answer that does not come in time is abandoned:
  // whether the server applied the modify is then not known.
  [[nodiscard]] virtual int Modify(const std::string& dn, const std::vector<ModifyChange>& changes,
                                   const std::vector<Control>& controls,
                                   std::vector<Control>& answerControls) = 0;

  // Whether a wait for the server has run out of time on this connection, whatever result
  // the call that waited gave.
  [[nodiscard]] virtual bool TimeRanOut() const = 0;
};

// How a connection is to be made.
struct ClientRequest {
  // The connection's URI: scheme, host and port only (ldap_url.h's ConnectionUri).
  std::string uri;
  // How long each wait for the server may take.
  std::chrono::seconds timeLimit{60};
  // Whether a TLS connection (ldaps://, or after StartTLS) must prove the server with its
  // certificate before anything is sent: set whenever a password may follow.
  bool demandCertificates = false;
};

// Opens a connection through this system's client library (not yet connected; see
// LdapClient::Connect): files and sockets are the platform's, which outlive the client.
// Gives 0 and the client, kLdapBadUri for a URI the client cannot use (ldapi:// where the
// system has no local sockets), or kLdapUnreachable where the client library cannot be set
// up as asked (its configuration unreadable, certificates that cannot be demanded).
[[nodiscard]] ResultCode OpenClient(const ClientRequest& request, platform::FileSystem& files,
                                    platform::Sockets& sockets,
                                    std::unique_ptr<LdapClient>& client);

}  // namespace dsvalcpy::ldap
