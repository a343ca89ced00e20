#include "ldap/ldap_connection.h"

#include <ldap.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <utility>

#include "ldap/bind_protection.h"
#include "ldap/certificate_check.h"
#include "ldap/client_configuration.h"
#include "ldap/ldap_result_codes.h"
#include "ldap/ldap_url.h"
#include "ldap/password_file.h"
#include "ldap/socket_folder.h"
#include "ldap/time_limit.h"
#include "ldap/wait_limit.h"

namespace dsvalcpy::ldap {

namespace {

using directory::kSuccess;

// How long a connection attempt may take when the library's configuration sets no limit:
// a server that does not answer is reported rather than waited for without end.
constexpr time_t kConnectSeconds = 30;

// Makes sure a password may go over `connection` to `uri`: over TLS already, to a loopback
// port only the system may listen on, to a local socket whose folder no one but its owner
// may write, or else after StartTLS. kLdapUnprotectedBind when it may not; the code of a
// connection or StartTLS that failed.
ResultCode ProtectPassword(LDAP* connection, const std::string& uri, platform::FileSystem& files,
                           platform::Sockets& sockets) {
  switch (ConnectionProtection(uri, false)) {
    case Protection::kTls:
    case Protection::kLocal:
      return kSuccess;
    case Protection::kSocket: {
      const std::string path = SocketPath(uri);
      if (!path.empty())
        return SocketFolderIsPrivate(files, path) ? kSuccess : kLdapUnprotectedBind;
      // The library's default socket, whose path it does not tell: judged by the path its
      // server bound it to, once connected.
      const int connected = ldap_connect(connection);
      if (connected != LDAP_SUCCESS) return CodeForLdapResult(connected, LdapCall::kBind);
      int descriptor = -1;
      return ldap_get_option(connection, LDAP_OPT_DESC, &descriptor) == LDAP_OPT_SUCCESS &&
                     PeerSocketFolderIsPrivate(files, sockets, descriptor)
                 ? kSuccess
                 : kLdapUnprotectedBind;
    }
    case Protection::kNone:
      break;
  }
  const int tls = ldap_start_tls_s(connection, nullptr, nullptr);
  if (tls == LDAP_SERVER_DOWN || tls == LDAP_CONNECT_ERROR || tls == LDAP_TIMEOUT) {
    return CodeForLdapResult(tls, LdapCall::kBind);
  }
  return tls == LDAP_SUCCESS ? kSuccess : kLdapUnprotectedBind;
}

// Binds as the settings say. The password, if any, goes only to a server that proved who it
// is, or over a connection that no one else can be at the other end of: `uri` is the
// connection's own URI, the one the connection was made to, so the host the rule judges is
// the host that gets the password.
ResultCode Bind(LDAP* connection, const std::string& uri, const LdapEnvironment& environment,
                platform::FileSystem& files, platform::Sockets& sockets) {
  const std::string bindDn(SettingText(environment.bindDn));
  const bool local = uri.rfind("ldapi://", 0) == 0;
  int result = LDAP_SUCCESS;
  if (!bindDn.empty()) {
    Password password;
    if (ResultCode code = ReadPasswordFile(
            files, std::string(SettingText(environment.bindPasswordFile)), password);
        code != 0) {
      return code;
    }
    if (ResultCode code = ProtectPassword(connection, uri, files, sockets); code != kSuccess)
      return code;
    berval credentials{password.text().size(), password.text().data()};
    result = ldap_sasl_bind_s(connection, bindDn.c_str(), LDAP_SASL_SIMPLE, &credentials, nullptr,
                              nullptr, nullptr);
  } else if (local) {
    // Over the local socket the server knows the process's user: SASL EXTERNAL names it.
    // The empty initial response asks for no other identity than that one.
    char nothing[] = "";
    berval asIs{0, nothing};
    result = ldap_sasl_bind_s(connection, nullptr, "EXTERNAL", &asIs, nullptr, nullptr, nullptr);
  } else {
    // An anonymous bind; it also tells at once whether the server can be reached.
    berval none{0, nullptr};
    result = ldap_sasl_bind_s(connection, "", LDAP_SASL_SIMPLE, &none, nullptr, nullptr, nullptr);
  }
  return CodeForLdapResult(result, LdapCall::kBind);
}

}  // namespace

void ConnectionUnbind::operator()(LDAP* connection) const {
  ldap_unbind_ext_s(connection, nullptr, nullptr);
}

Connection::Connection() = default;
Connection::~Connection() = default;
Connection::Connection(Connection&& other) noexcept = default;

Connection& Connection::operator=(Connection&& other) noexcept {
  // The handle first: it calls into its wait limit until it is gone.
  handle_ = std::move(other.handle_);
  waitLimit_ = std::move(other.waitLimit_);
  return *this;
}

bool Connection::TimeRanOut() const { return waitLimit_ != nullptr && waitLimit_->ranOut(); }

ResultCode Connection::Reported(ResultCode code) const {
  return code != kSuccess && TimeRanOut() ? ldap::kLdapTimeLimit : code;
}

ResultCode OpenConnection(const LdapEnvironment& environment, platform::FileSystem& files,
                          platform::Sockets& sockets, Connection& connection,
                          std::string& defaultContext) {
  // Before anything else of libldap's: its configuration, read without the current folder.
  if (!LoadClientConfiguration(files)) return ldap::kLdapUnreachable;
  // Exactly one URL. The connection is made from its parsed parts alone, never from the
  // setting's text, which the client library would read as a list of URLs to try in turn.
  LdapUrl url;
  if (ResultCode code = ParseLdapUrl(SettingText(environment.tree), url); code != kSuccess) {
    return code;
  }
  const std::string uri = ConnectionUri(url);
  if (SettingText(environment.bindDn).empty() !=
      SettingText(environment.bindPasswordFile).empty()) {
    return ldap::kLdapBindIncomplete;
  }
  std::chrono::seconds timeLimit;
  if (ResultCode code = ReadTimeLimit(SettingText(environment.timeLimit), timeLimit);
      code != kSuccess) {
    return code;
  }

  // A password goes over TLS only to a server whose certificate proves who it is. Set before
  // the connection is made, which takes its checks from the library's defaults.
  const Protection protection = ConnectionProtection(uri, false);
  if (!SettingText(environment.bindDn).empty() &&
      (protection == Protection::kTls || protection == Protection::kNone) &&
      !DemandServerCertificates()) {
    return ldap::kLdapUnreachable;
  }

  LDAP* raw = nullptr;
  if (ldap_initialize(&raw, uri.c_str()) != LDAP_SUCCESS || raw == nullptr) {
    return ldap::kLdapBadUri;
  }
  Connection opened;
  opened.handle_.reset(raw);
  int version = LDAP_VERSION3;
  ldap_set_option(raw, LDAP_OPT_PROTOCOL_VERSION, &version);
  ldap_set_option(raw, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
  // libldap's limit on each whole answer of a synchronous call, and on the wait for each
  // asynchronous one's.
  const timeval operationLimit{static_cast<time_t>(timeLimit.count()), 0};
  ldap_set_option(raw, LDAP_OPT_TIMEOUT, &operationLimit);
  // The connection attempt: the configuration's limit, else kConnectSeconds, and at most the
  // operations' limit.
  timeval connectLimit{kConnectSeconds, 0};
  timeval* configured = nullptr;
  if (ldap_get_option(raw, LDAP_OPT_NETWORK_TIMEOUT, &configured) == LDAP_OPT_SUCCESS &&
      configured != nullptr) {
    connectLimit = *configured;
    ldap_memfree(configured);
  }
  if (connectLimit.tv_sec >= operationLimit.tv_sec) connectLimit = operationLimit;
  ldap_set_option(raw, LDAP_OPT_NETWORK_TIMEOUT, &connectLimit);
  // Every other wait: within an answer, and in TLS handshakes.
  opened.waitLimit_ = std::make_unique<WaitLimit>(timeLimit, sockets);
  if (!opened.waitLimit_->Install(raw)) return ldap::kLdapUnreachable;

  if (ResultCode code = opened.Reported(Bind(raw, uri, environment, files, sockets));
      code != kSuccess) {
    return code;
  }
  connection = std::move(opened);
  defaultContext = url.dn;
  return kSuccess;
}

}  // namespace dsvalcpy::ldap
