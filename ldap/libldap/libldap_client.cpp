#include "ldap/libldap/libldap_client.h"

#include <ldap.h>

#include <ctime>
#include <utility>

#include "ldap/ldap_result_codes.h"
#include "ldap/libldap/certificate_check.h"
#include "ldap/libldap/client_configuration.h"
#include "ldap/libldap/wait_limit.h"

namespace dsvalcpy::ldap::libldap {

// The tree reads libldap's results as they are: the seam numbers them as libldap does.
static_assert(ldap_codes::kSuccess == LDAP_SUCCESS);
static_assert(ldap_codes::kOperationsError == LDAP_OPERATIONS_ERROR);
static_assert(ldap_codes::kProtocolError == LDAP_PROTOCOL_ERROR);
static_assert(ldap_codes::kSizeLimitExceeded == LDAP_SIZELIMIT_EXCEEDED);
static_assert(ldap_codes::kPartialResults == LDAP_PARTIAL_RESULTS);
static_assert(ldap_codes::kReferral == LDAP_REFERRAL);
static_assert(ldap_codes::kAdminLimitExceeded == LDAP_ADMINLIMIT_EXCEEDED);
static_assert(ldap_codes::kConfidentialityRequired == LDAP_CONFIDENTIALITY_REQUIRED);
static_assert(ldap_codes::kNoSuchAttribute == LDAP_NO_SUCH_ATTRIBUTE);
static_assert(ldap_codes::kUndefinedType == LDAP_UNDEFINED_TYPE);
static_assert(ldap_codes::kConstraintViolation == LDAP_CONSTRAINT_VIOLATION);
static_assert(ldap_codes::kInvalidSyntax == LDAP_INVALID_SYNTAX);
static_assert(ldap_codes::kNoSuchObject == LDAP_NO_SUCH_OBJECT);
static_assert(ldap_codes::kInvalidDnSyntax == LDAP_INVALID_DN_SYNTAX);
static_assert(ldap_codes::kInappropriateAuth == LDAP_INAPPROPRIATE_AUTH);
static_assert(ldap_codes::kInvalidCredentials == LDAP_INVALID_CREDENTIALS);
static_assert(ldap_codes::kInsufficientAccess == LDAP_INSUFFICIENT_ACCESS);
static_assert(ldap_codes::kBusy == LDAP_BUSY);
static_assert(ldap_codes::kUnavailable == LDAP_UNAVAILABLE);
static_assert(ldap_codes::kUnwillingToPerform == LDAP_UNWILLING_TO_PERFORM);
static_assert(ldap_codes::kNamingViolation == LDAP_NAMING_VIOLATION);
static_assert(ldap_codes::kObjectClassViolation == LDAP_OBJECT_CLASS_VIOLATION);
static_assert(ldap_codes::kNotAllowedOnRdn == LDAP_NOT_ALLOWED_ON_RDN);
static_assert(ldap_codes::kOther == LDAP_OTHER);
static_assert(ldap_codes::kAssertionFailed == LDAP_ASSERTION_FAILED);
static_assert(ldap_codes::kServerDown == LDAP_SERVER_DOWN);
static_assert(ldap_codes::kLocalError == LDAP_LOCAL_ERROR);
static_assert(ldap_codes::kEncodingError == LDAP_ENCODING_ERROR);
static_assert(ldap_codes::kDecodingError == LDAP_DECODING_ERROR);
static_assert(ldap_codes::kTimeout == LDAP_TIMEOUT);
static_assert(ldap_codes::kAuthUnknown == LDAP_AUTH_UNKNOWN);
static_assert(ldap_codes::kFilterError == LDAP_FILTER_ERROR);
static_assert(ldap_codes::kParameterError == LDAP_PARAM_ERROR);
static_assert(ldap_codes::kNoMemory == LDAP_NO_MEMORY);
static_assert(ldap_codes::kConnectError == LDAP_CONNECT_ERROR);
static_assert(ldap_codes::kNotSupported == LDAP_NOT_SUPPORTED);
static_assert(ldap_codes::kControlNotFound == LDAP_CONTROL_NOT_FOUND);
static_assert(ldap_codes::kNoResults == LDAP_NO_RESULTS_RETURNED);

namespace {

// How long a connection attempt may take when the library's configuration sets no limit:
// a server that does not answer is reported rather than waited for without end.
constexpr time_t kConnectSeconds = 30;

struct MessageFree {
  void operator()(LDAPMessage* message) const { ldap_msgfree(message); }
};
using Message = std::unique_ptr<LDAPMessage, MessageFree>;

struct ValuesFree {
  void operator()(berval** values) const { ldap_value_free_len(values); }
};
using Values = std::unique_ptr<berval*, ValuesFree>;

// The values of the first attribute described as `description` (in any case) in `entry`.
std::vector<std::string> ValuesOf(LDAP* handle, LDAPMessage* entry, const char* description) {
  std::vector<std::string> values;
  Values raw(ldap_get_values_len(handle, entry, description));
  for (berval** value = raw.get(); value != nullptr && *value != nullptr; ++value) {
    values.emplace_back((*value)->bv_val, (*value)->bv_len);
  }
  return values;
}

// A returned entry as the tree reads it: its DN (empty when it has none) and each attribute
// with its values, in the answer's order.
ReturnedEntry EntryOf(LDAP* handle, LDAPMessage* entry) {
  ReturnedEntry returned;
  char* dn = ldap_get_dn(handle, entry);
  if (dn != nullptr) returned.dn = dn;
  ldap_memfree(dn);
  BerElement* position = nullptr;
  for (char* description = ldap_first_attribute(handle, entry, &position); description != nullptr;
       description = ldap_next_attribute(handle, entry, position)) {
    returned.attributes.push_back({description, ValuesOf(handle, entry, description)});
    ldap_memfree(description);
  }
  if (position != nullptr) ber_free(position, 0);
  return returned;
}

int OperationOf(ModifyChange::Kind kind) {
  switch (kind) {
    case ModifyChange::Kind::kReplace:
      return LDAP_MOD_REPLACE;
    case ModifyChange::Kind::kDelete:
      return LDAP_MOD_DELETE;
    case ModifyChange::Kind::kAdd:
      break;
  }
  return LDAP_MOD_ADD;
}

// The request controls as libldap takes them, pointing into copies of their OIDs and values
// held here, made room for first so that they never move.
class RequestControls {
 public:
  explicit RequestControls(const std::vector<Control>& controls) {
    oids_.reserve(controls.size());
    values_.reserve(controls.size());
    held_.reserve(controls.size());
    for (const Control& control : controls) {
      oids_.push_back(control.oid);
      values_.push_back(control.value.value_or(std::string()));
      berval value{0, nullptr};
      if (control.value) value = berval{values_.back().size(), values_.back().data()};
      held_.push_back(LDAPControl{oids_.back().data(), value, control.critical ? '\1' : '\0'});
    }
    for (LDAPControl& control : held_) pointers_.push_back(&control);
    pointers_.push_back(nullptr);
  }

  // The list to send; none when there are no controls.
  [[nodiscard]] LDAPControl** get() { return held_.empty() ? nullptr : pointers_.data(); }

 private:
  std::vector<std::string> oids_;
  std::vector<std::string> values_;
  std::vector<LDAPControl> held_;
  std::vector<LDAPControl*> pointers_;
};

struct ControlsFree {
  void operator()(LDAPControl** controls) const { ldap_controls_free(controls); }
};

std::vector<Control> ControlsOf(LDAPControl** controls) {
  std::vector<Control> copied;
  for (LDAPControl** control = controls; control != nullptr && *control != nullptr; ++control) {
    Control copy{(*control)->ldctl_oid != nullptr ? (*control)->ldctl_oid : "",
                 (*control)->ldctl_iscritical != 0,
                 {}};
    if ((*control)->ldctl_value.bv_val != nullptr) {
      copy.value.emplace((*control)->ldctl_value.bv_val, (*control)->ldctl_value.bv_len);
    }
    copied.push_back(std::move(copy));
  }
  return copied;
}

}  // namespace

void HandleUnbind::operator()(LDAP* handle) const { ldap_unbind_ext_s(handle, nullptr, nullptr); }

LibldapClient::LibldapClient(std::unique_ptr<WaitLimit> waitLimit,
                             std::unique_ptr<::ldap, HandleUnbind> handle)
    : waitLimit_(std::move(waitLimit)), handle_(std::move(handle)) {}

// The handle goes first, as the members are declared: it calls into its wait limit until it is
// gone.
LibldapClient::~LibldapClient() = default;

int LibldapClient::Connect(int& localSocket) {
  localSocket = -1;
  const int connected = ldap_connect(handle_.get());
  if (connected != LDAP_SUCCESS) return connected;
  int descriptor = -1;
  if (ldap_get_option(handle_.get(), LDAP_OPT_DESC, &descriptor) == LDAP_OPT_SUCCESS) {
    localSocket = descriptor;
  }
  return connected;
}

int LibldapClient::StartTls() { return ldap_start_tls_s(handle_.get(), nullptr, nullptr); }

int LibldapClient::SimpleBind(const std::string& dn, std::string_view password) {
  // An anonymous bind's credentials point nowhere; a password's, even an empty one, at its
  // bytes.
  berval credentials{0, nullptr};
  if (!dn.empty() || !password.empty()) {
    credentials = berval{password.size(), const_cast<char*>(password.data())};
  }
  return ldap_sasl_bind_s(handle_.get(), dn.c_str(), LDAP_SASL_SIMPLE, &credentials, nullptr,
                          nullptr, nullptr);
}

int LibldapClient::ExternalBind() {
  // The empty initial response, sent as such, asks for no other identity than the
  // connection's.
  char nothing[] = "";
  berval asIs{0, nothing};
  return ldap_sasl_bind_s(handle_.get(), nullptr, "EXTERNAL", &asIs, nullptr, nullptr, nullptr);
}

int LibldapClient::SearchBase(const std::string& dn, const std::string& filter,
                              const std::vector<std::string>& attributes,
                              std::vector<ReturnedEntry>& entries) {
  entries.clear();
  std::vector<std::string> copies = attributes;
  std::vector<char*> names;
  names.reserve(copies.size() + 1);
  for (std::string& name : copies) names.push_back(name.data());
  names.push_back(nullptr);
  LDAPMessage* raw = nullptr;
  // Without a time of its own the wait is the connection's limit (LDAP_OPT_TIMEOUT).
  const int result = ldap_search_ext_s(handle_.get(), dn.c_str(), LDAP_SCOPE_BASE, filter.c_str(),
                                       names.data(), 0, nullptr, nullptr, nullptr, 0, &raw);
  // The answer is kept even on failure, where libldap may give one.
  const Message message(raw);
  for (LDAPMessage* entry = message ? ldap_first_entry(handle_.get(), message.get()) : nullptr;
       entry != nullptr; entry = ldap_next_entry(handle_.get(), entry)) {
    entries.push_back(EntryOf(handle_.get(), entry));
  }
  return result;
}

int LibldapClient::Modify(const std::string& dn, const std::vector<ModifyChange>& changes,
                          const std::vector<Control>& controls,
                          std::vector<Control>& answerControls) {
  answerControls.clear();
  std::vector<std::string> types;
  std::vector<std::vector<berval>> values(changes.size());
  std::vector<std::vector<berval*>> valuePointers(changes.size());
  std::vector<LDAPMod> mods(changes.size());
  std::vector<LDAPMod*> modPointers;
  types.reserve(changes.size());
  for (std::size_t i = 0; i < changes.size(); ++i) {
    types.push_back(changes[i].type);
    for (const std::string& value : changes[i].values) {
      values[i].push_back(berval{value.size(), const_cast<char*>(value.data())});
    }
    for (berval& value : values[i]) valuePointers[i].push_back(&value);
    valuePointers[i].push_back(nullptr);
    mods[i].mod_op = OperationOf(changes[i].kind) | LDAP_MOD_BVALUES;
    mods[i].mod_type = types[i].data();
    mods[i].mod_bvalues = valuePointers[i].data();
    modPointers.push_back(&mods[i]);
  }
  modPointers.push_back(nullptr);
  RequestControls sent(controls);

  LDAP* handle = handle_.get();
  int messageId = 0;
  int result =
      ldap_modify_ext(handle, dn.c_str(), modPointers.data(), sent.get(), nullptr, &messageId);
  if (result != LDAP_SUCCESS) return result;
  LDAPMessage* raw = nullptr;
  // Without a time of its own the wait is the connection's limit (LDAP_OPT_TIMEOUT).
  const int received = ldap_result(handle, messageId, LDAP_MSG_ALL, nullptr, &raw);
  if (received <= 0 || raw == nullptr) {
    ldap_msgfree(raw);
    if (received == 0) {
      // No answer in time: the server is asked to drop the modify rather than apply it later.
      static_cast<void>(ldap_abandon_ext(handle, messageId, nullptr, nullptr));
      return LDAP_TIMEOUT;
    }
    ldap_get_option(handle, LDAP_OPT_RESULT_CODE, &result);
    return result == LDAP_SUCCESS ? LDAP_OTHER : result;
  }
  LDAPControl** replyControls = nullptr;
  const int parsed =
      ldap_parse_result(handle, raw, &result, nullptr, nullptr, nullptr, &replyControls, 1);
  const std::unique_ptr<LDAPControl*, ControlsFree> heldReply(replyControls);
  if (parsed != LDAP_SUCCESS) result = parsed;
  answerControls = ControlsOf(replyControls);
  return result;
}

bool LibldapClient::TimeRanOut() const { return waitLimit_ != nullptr && waitLimit_->ranOut(); }

}  // namespace dsvalcpy::ldap::libldap

namespace dsvalcpy::ldap {

ResultCode OpenClient(const ClientRequest& request, platform::FileSystem& files,
                      platform::Sockets& sockets, std::unique_ptr<LdapClient>& client) {
  // Before anything else of libldap's: its configuration, read without the current folder.
  if (!libldap::LoadClientConfiguration(files)) return ldap::kLdapUnreachable;
  // Set before the connection is made, which takes its checks from the library's defaults.
  if (request.demandCertificates && !libldap::DemandServerCertificates())
    return ldap::kLdapUnreachable;

  LDAP* raw = nullptr;
  if (ldap_initialize(&raw, request.uri.c_str()) != LDAP_SUCCESS || raw == nullptr) {
    return ldap::kLdapBadUri;
  }
  std::unique_ptr<::ldap, libldap::HandleUnbind> handle(raw);
  int version = LDAP_VERSION3;
  ldap_set_option(raw, LDAP_OPT_PROTOCOL_VERSION, &version);
  ldap_set_option(raw, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
  // libldap's limit on each whole answer of a synchronous call, and on the wait for each
  // asynchronous one's.
  const timeval operationLimit{static_cast<time_t>(request.timeLimit.count()), 0};
  ldap_set_option(raw, LDAP_OPT_TIMEOUT, &operationLimit);
  // The connection attempt: the configuration's limit, else kConnectSeconds, and at most the
  // operations' limit.
  timeval connectLimit{libldap::kConnectSeconds, 0};
  // libldap hands back a copy of its setting, through a pointer to our pointer.
  timeval* configured = nullptr;
  if (ldap_get_option(raw, LDAP_OPT_NETWORK_TIMEOUT, static_cast<void*>(&configured)) ==
          LDAP_OPT_SUCCESS &&
      configured != nullptr) {
    connectLimit = *configured;
    ldap_memfree(configured);
  }
  if (connectLimit.tv_sec >= operationLimit.tv_sec) connectLimit = operationLimit;
  ldap_set_option(raw, LDAP_OPT_NETWORK_TIMEOUT, &connectLimit);
  // Every other wait: within an answer, and in TLS handshakes.
  auto waitLimit = std::make_unique<libldap::WaitLimit>(request.timeLimit, sockets);
  if (!waitLimit->Install(raw)) return ldap::kLdapUnreachable;
  client = std::make_unique<libldap::LibldapClient>(std::move(waitLimit), std::move(handle));
  return directory::kSuccess;
}

}  // namespace dsvalcpy::ldap
