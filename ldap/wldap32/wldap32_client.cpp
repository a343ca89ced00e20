#include "ldap/wldap32/wldap32_client.h"

// clang-format off
#include <windows.h>
#include <winldap.h>
#include <winber.h>
// clang-format on

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "ldap/ldap_result_codes.h"
#include "ldap/wldap32/connection_address.h"
#include "ldap/wldap32/result_codes.h"
#include "ldap/wldap32/server_certificate.h"
#include "platform/windows/windows_calls.h"

namespace dsvalcpy::ldap::wldap32 {
namespace {

using platform::windows::Utf8;
using platform::windows::Wide;

// A connection attempt waits at most this long, however long the operations may wait: a
// server that is not there is known soon.
constexpr std::chrono::seconds kLongestConnectWait{30};
// What a call that gives a message id or a message kind gives when it failed.
constexpr ULONG kMessageFailed = static_cast<ULONG>(-1);

l_timeval TimeValue(std::chrono::seconds limit) { return {static_cast<LONG>(limit.count()), 0}; }

// A UTF-8 text as the system's calls take it (a string that ends at its first NUL), or
// nullopt for bytes that are no UTF-8 or that hold a NUL, which would cut the text short.
std::optional<std::wstring> WideText(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  bool ok = true;
  std::wstring wide = Wide(text, &ok);
  if (!ok) return std::nullopt;
  return wide;
}

// The request controls as the system's calls take them, kept alive with what they point at.
class RequestControls {
 public:
  // False for an OID that is no UTF-8.
  [[nodiscard]] bool Set(const std::vector<Control>& controls) {
    oids_.reserve(controls.size());
    controls_.reserve(controls.size());
    for (const Control& control : controls) {
      std::optional<std::wstring> oid = WideText(control.oid);
      if (!oid) return false;
      oids_.push_back(std::move(*oid));
      LDAPControlW made{};
      made.ldctl_oid = oids_.back().data();
      made.ldctl_iscritical = control.critical ? TRUE : FALSE;
      if (control.value) {
        made.ldctl_value.bv_len = static_cast<ULONG>(control.value->size());
        // A value that is there but empty still points somewhere: only an absent one is
        // null.
        made.ldctl_value.bv_val = control.value->empty() ? const_cast<char*>(kEmpty)
                                                         : const_cast<char*>(control.value->data());
      }
      controls_.push_back(made);
    }
    for (LDAPControlW& control : controls_) pointers_.push_back(&control);
    pointers_.push_back(nullptr);
    return true;
  }
  // The null-terminated list, or null when there are none.
  [[nodiscard]] PLDAPControlW* List() { return pointers_.size() > 1 ? pointers_.data() : nullptr; }

 private:
  static constexpr char kEmpty[1] = {};
  std::vector<std::wstring> oids_;
  std::vector<LDAPControlW> controls_;
  std::vector<PLDAPControlW> pointers_;
};

// One change of a modify as the system's calls take it, kept alive with its values.
struct ChangeRequest {
  std::wstring type;
  std::vector<berval> values;
  std::vector<berval*> pointers;
  LDAPModW mod{};
};

ULONG ModifyOperation(ModifyChange::Kind kind) {
  switch (kind) {
    case ModifyChange::Kind::kAdd:
      return LDAP_MOD_ADD;
    case ModifyChange::Kind::kDelete:
      return LDAP_MOD_DELETE;
    case ModifyChange::Kind::kReplace:
      break;
  }
  return LDAP_MOD_REPLACE;
}

// The answer's controls; `controls` as the system gave them, freed by the caller.
std::vector<Control> AnswerControls(PLDAPControlW* controls) {
  std::vector<Control> answer;
  for (PLDAPControlW* at = controls; at != nullptr && *at != nullptr; ++at) {
    const LDAPControlW& control = **at;
    Control read;
    read.oid = control.ldctl_oid != nullptr ? Utf8(control.ldctl_oid) : std::string();
    read.critical = control.ldctl_iscritical != FALSE;
    if (control.ldctl_value.bv_val != nullptr) {
      read.value = std::string(control.ldctl_value.bv_val, control.ldctl_value.bv_len);
    }
    answer.push_back(std::move(read));
  }
  return answer;
}

// The attributes and values of one entry of an answer, in the answer's order. False when a
// name cannot be read.
bool ReadAttributes(LDAP* connection, LDAPMessage* entry, ReturnedEntry& read) {
  BerElement* position = nullptr;
  bool ok = true;
  for (PWCHAR name = ldap_first_attributeW(connection, entry, &position); name != nullptr;
       name = ldap_next_attributeW(connection, entry, position)) {
    ReturnedAttribute attribute;
    bool named = true;
    attribute.description = Utf8(name, &named);
    if (berval** values = ldap_get_values_lenW(connection, entry, name)) {
      for (berval** value = values; *value != nullptr; ++value) {
        attribute.values.emplace_back((*value)->bv_val, (*value)->bv_len);
      }
      ldap_value_free_len(values);
    }
    ldap_memfreeW(name);
    if (!named) ok = false;
    read.attributes.push_back(std::move(attribute));
  }
  if (position != nullptr) ber_free(position, 0);
  return ok;
}

}  // namespace

Wldap32Client::Wldap32Client(::ldap* connection, std::chrono::seconds timeLimit, bool secure,
                             bool unproven)
    : connection_(connection), timeLimit_(timeLimit), secure_(secure), unproven_(unproven) {}

Wldap32Client::~Wldap32Client() { ldap_unbind(connection_); }

int Wldap32Client::LastError() {
  ULONG error = 0;
  if (ldap_get_optionW(connection_, LDAP_OPT_ERROR_NUMBER, &error) != LDAP_SUCCESS ||
      error == LDAP_SUCCESS) {
    error = LdapGetLastError();
  }
  // A failed call without a failure recorded: the client's own.
  return error == LDAP_SUCCESS ? ldap_codes::kLocalError : LdapCodeOf(error);
}

int Wldap32Client::Connect(int& localSocket) {
  // Only TCP connections here: no local socket to look at.
  localSocket = -1;
  return Connected();
}

int Wldap32Client::Connected() {
  if (connected_) return ldap_codes::kSuccess;
  l_timeval limit = TimeValue(std::min(timeLimit_, kLongestConnectWait));
  const ULONG result = ldap_connect(connection_, &limit);
  if (result == LDAP_SUCCESS) {
    connected_ = true;
    return ldap_codes::kSuccess;
  }
  if (result == LDAP_TIMEOUT) {
    timeRanOut_ = true;
    return ldap_codes::kTimeout;
  }
  // Over ldaps:// the TLS handshake, the server's certificate with it, is part of the
  // connection: the system's client says only that the connection failed.
  const int code = LdapCodeOf(result);
  return secure_ && code < 0 ? ldap_codes::kConnectError : code;
}

int Wldap32Client::Await(std::uint32_t messageId, ldapmsg*& answer) {
  answer = nullptr;
  l_timeval limit = TimeValue(timeLimit_);
  LDAPMessage* received = nullptr;
  const ULONG kind = ldap_result(connection_, messageId, LDAP_MSG_ALL, &limit, &received);
  if (kind == 0) {
    // Nothing came in time. Whether the server went on with the request is not known; it
    // is told to drop it.
    if (received != nullptr) ldap_msgfree(received);
    ldap_abandon(connection_, messageId);
    timeRanOut_ = true;
    return ldap_codes::kTimeout;
  }
  if (kind == kMessageFailed || received == nullptr) {
    if (received != nullptr) ldap_msgfree(received);
    const int code = LastError();
    if (code == ldap_codes::kTimeout) timeRanOut_ = true;
    return code;
  }
  answer = received;
  return ldap_codes::kSuccess;
}

int Wldap32Client::ResultOf(ldapmsg* answer, std::vector<Control>* answerControls) {
  ULONG result = LDAP_SUCCESS;
  PWCHAR matched = nullptr;
  PWCHAR message = nullptr;
  PWCHAR* referrals = nullptr;
  PLDAPControlW* controls = nullptr;
  const ULONG parsed = ldap_parse_resultW(connection_, answer, &result, &matched, &message,
                                          &referrals, answerControls ? &controls : nullptr, FALSE);
  if (matched != nullptr) ldap_memfreeW(matched);
  if (message != nullptr) ldap_memfreeW(message);
  if (referrals != nullptr) ldap_value_freeW(referrals);
  if (controls != nullptr) {
    *answerControls = AnswerControls(controls);
    ldap_controls_freeW(controls);
  }
  if (parsed != LDAP_SUCCESS) return LdapCodeOf(parsed);
  return LdapCodeOf(result);
}

int Wldap32Client::StartTls() {
  // A handshake whose certificate nothing would judge proves nothing: it is not begun.
  if (unproven_) return ldap_codes::kConnectError;
  if (int code = Connected(); code != ldap_codes::kSuccess) return code;
  // The system's StartTLS call takes no limit: it waits as long as the server takes to
  // answer the extended operation and the handshake.
  ULONG serverResult = LDAP_SUCCESS;
  LDAPMessage* answer = nullptr;
  const ULONG result = ldap_start_tls_sW(connection_, &serverResult, &answer, nullptr, nullptr);
  if (answer != nullptr) ldap_msgfree(answer);
  if (result == LDAP_SUCCESS) return ldap_codes::kSuccess;
  // The server refused the operation: its answer.
  if (serverResult != LDAP_SUCCESS) return LdapCodeOf(serverResult);
  const int code = LdapCodeOf(result);
  if (code == ldap_codes::kTimeout) {
    timeRanOut_ = true;
    return code;
  }
  // The server agreed, and the handshake failed, the server's certificate with it.
  return code < 0 ? ldap_codes::kConnectError : code;
}

int Wldap32Client::SimpleBind(const std::string& dn, std::string_view password) {
  if (int code = Connected(); code != ldap_codes::kSuccess) return code;
  // The system's simple bind takes the password as text, which it sends as UTF-8: a
  // password that is no UTF-8, or that holds a NUL, cannot be sent as it is.
  std::optional<std::wstring> name = WideText(dn);
  std::optional<std::wstring> secret = WideText(password);
  if (!name || !secret) return ldap_codes::kParameterError;
  const bool anonymous = dn.empty() && password.empty();
  const ULONG messageId = ldap_simple_bindW(connection_, anonymous ? nullptr : name->data(),
                                            anonymous ? nullptr : secret->data());
  if (messageId == kMessageFailed) return LastError();
  ldapmsg* answer = nullptr;
  if (int code = Await(messageId, answer); code != ldap_codes::kSuccess) return code;
  const int code = ResultOf(answer, nullptr);
  ldap_msgfree(answer);
  return code;
}

int Wldap32Client::ExternalBind() {
  // SASL EXTERNAL asks for the identity the connection carries: over a local socket the
  // process's user. This client has TCP connections alone (OpenClient refuses ldapi://),
  // and the system's client offers no EXTERNAL bind on them: it cannot do what is asked.
  return ldap_codes::kNotSupported;
}

int Wldap32Client::SearchBase(const std::string& dn, const std::string& filter,
                              const std::vector<std::string>& attributes,
                              std::vector<ReturnedEntry>& entries) {
  entries.clear();
  if (int code = Connected(); code != ldap_codes::kSuccess) return code;
  std::optional<std::wstring> base = WideText(dn);
  std::optional<std::wstring> wideFilter = WideText(filter);
  if (!base || !wideFilter) return ldap_codes::kParameterError;
  std::vector<std::wstring> names;
  names.reserve(attributes.size());
  for (const std::string& attribute : attributes) {
    std::optional<std::wstring> name = WideText(attribute);
    if (!name) return ldap_codes::kParameterError;
    names.push_back(std::move(*name));
  }
  std::vector<PWCHAR> list;
  for (std::wstring& name : names) list.push_back(name.data());
  list.push_back(nullptr);

  // No time limit is asked of the server: the wait for the answer is the limit, as it is
  // for every other request, so that a slow answer is this client's timeout everywhere.
  ULONG messageId = 0;
  const ULONG sent = ldap_search_extW(connection_, base->data(), LDAP_SCOPE_BASE,
                                      wideFilter->data(), names.empty() ? nullptr : list.data(), 0,
                                      nullptr, nullptr, 0, 0, &messageId);
  if (sent != LDAP_SUCCESS) return LdapCodeOf(sent);
  ldapmsg* answer = nullptr;
  if (int code = Await(messageId, answer); code != ldap_codes::kSuccess) return code;
  bool readable = true;
  for (LDAPMessage* entry = ldap_first_entry(connection_, answer); entry != nullptr;
       entry = ldap_next_entry(connection_, entry)) {
    ReturnedEntry read;
    if (PWCHAR name = ldap_get_dnW(connection_, entry)) {
      bool ok = true;
      read.dn = Utf8(name, &ok);
      ldap_memfreeW(name);
      if (!ok) readable = false;
    }
    if (!ReadAttributes(connection_, entry, read)) readable = false;
    entries.push_back(std::move(read));
  }
  const int code = ResultOf(answer, nullptr);
  ldap_msgfree(answer);
  if (code == ldap_codes::kSuccess && !readable) return ldap_codes::kDecodingError;
  return code;
}

int Wldap32Client::Modify(const std::string& dn, const std::vector<ModifyChange>& changes,
                          const std::vector<Control>& controls,
                          std::vector<Control>& answerControls) {
  answerControls.clear();
  if (int code = Connected(); code != ldap_codes::kSuccess) return code;
  std::optional<std::wstring> name = WideText(dn);
  if (!name) return ldap_codes::kParameterError;
  std::vector<ChangeRequest> requests(changes.size());
  std::vector<LDAPModW*> mods;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const ModifyChange& change = changes[i];
    ChangeRequest& request = requests[i];
    std::optional<std::wstring> type = WideText(change.type);
    if (!type) return ldap_codes::kParameterError;
    request.type = std::move(*type);
    request.values.reserve(change.values.size());
    for (const std::string& value : change.values) {
      request.values.push_back({static_cast<ULONG>(value.size()), const_cast<char*>(value.data())});
    }
    for (berval& value : request.values) request.pointers.push_back(&value);
    request.pointers.push_back(nullptr);
    request.mod.mod_op = ModifyOperation(change.kind) | LDAP_MOD_BVALUES;
    request.mod.mod_type = request.type.data();
    // No values (a replace or delete of every value) is an empty list, not a null one, which
    // wine's client cannot take.
    request.mod.mod_bvalues = request.pointers.data();
    mods.push_back(&request.mod);
  }
  mods.push_back(nullptr);
  RequestControls requestControls;
  if (!requestControls.Set(controls)) return ldap_codes::kParameterError;

  ULONG messageId = 0;
  const ULONG sent = ldap_modify_extW(connection_, name->data(), mods.data(),
                                      requestControls.List(), nullptr, &messageId);
  if (sent != LDAP_SUCCESS) return LdapCodeOf(sent);
  ldapmsg* answer = nullptr;
  if (int code = Await(messageId, answer); code != ldap_codes::kSuccess) return code;
  const int code = ResultOf(answer, &answerControls);
  ldap_msgfree(answer);
  return code;
}

ResultCode OpenClient(const ClientRequest& request, std::unique_ptr<LdapClient>& client) {
  ConnectionAddress address;
  if (!ParseConnectionUri(request.uri, address)) return kLdapBadUri;
  // The system has no local sockets for LDAP: ldapi:// is no URI this client can use.
  if (address.scheme == ConnectionAddress::Scheme::kLdapi) return kLdapBadUri;
  std::optional<std::wstring> host = WideText(address.host);
  if (!host) return kLdapBadUri;
  const bool secure = address.scheme == ConnectionAddress::Scheme::kLdaps;
  LDAP* connection = secure ? ldap_sslinitW(host->data(), address.port, 1)
                            : ldap_initW(host->data(), address.port);
  if (connection == nullptr) return kLdapUnreachable;
  // The server's certificate is judged by this layer's own check: a chain to the system's
  // trusted certificates naming the host. Where the system's client takes no such check
  // (wine's takes none, and its own handshake takes any certificate), a connection that
  // demands certificates cannot have them proved: ldaps:// is refused now, StartTLS later.
  const bool unproven = !DemandServerCertificate(connection) && request.demandCertificates;
  auto made = std::make_unique<Wldap32Client>(connection, request.timeLimit, secure, unproven);
  if (secure && unproven) return kLdapUnreachable;
  ULONG version = LDAP_VERSION3;
  if (ldap_set_optionW(connection, LDAP_OPT_PROTOCOL_VERSION, &version) != LDAP_SUCCESS ||
      ldap_set_optionW(connection, LDAP_OPT_REFERRALS, LDAP_OPT_OFF) != LDAP_SUCCESS) {
    return kLdapUnreachable;
  }
  // A send that the server does not take in time fails too, where the system's client
  // knows the option; where it does not, the server's socket buffer takes what is sent.
  l_timeval sendLimit = TimeValue(request.timeLimit);
  (void)ldap_set_optionW(connection, LDAP_OPT_SEND_TIMEOUT, &sendLimit);
  client = std::move(made);
  return directory::kSuccess;
}

}  // namespace dsvalcpy::ldap::wldap32

namespace dsvalcpy::ldap {

ResultCode OpenClient(const ClientRequest& request, platform::FileSystem& /*files*/,
                      platform::Sockets& /*sockets*/, std::unique_ptr<LdapClient>& client) {
  // Neither is needed: the system's client reads no configuration file, and every wait is
  // bounded through the client's own calls.
  return wldap32::OpenClient(request, client);
}

}  // namespace dsvalcpy::ldap
