#include "ldap/ldap_connection.h"

#include <ldap.h>

#include <ctime>
#include <utility>

#include "ldap/bind_protection.h"
#include "ldap/certificate_check.h"
#include "ldap/client_configuration.h"
#include "ldap/ldap_result_codes.h"
#include "ldap/ldap_url.h"
#include "ldap/password_file.h"
#include "ldap/socket_folder.h"

namespace dsvalcpy::ldap {

namespace {

using directory::kSuccess;

// How long a connection attempt may take when the library's configuration sets no limit:
// a server that does not answer is reported rather than waited for without end.
constexpr time_t kConnectSeconds = 30;

// Whether a password may go over `connection` to `uri` as it stands, StartTLS aside: over
// TLS already, to a loopback port only the system may listen on, or to a local socket whose
// folder no one but its owner may write. The library's default socket (ldapi:/// names no
// path) is judged by the path its server bound it to, once connected.
bool ProtectedWithoutStartTls(LDAP* connection, const std::string& uri) {
  switch (ConnectionProtection(uri, false)) {
    case Protection::kTls:
    case Protection::kLocal:
      return true;
    case Protection::kSocket: {
      const std::string path = SocketPath(uri);
      if (!path.empty()) return SocketFolderIsPrivate(path);
      int descriptor = -1;
      return ldap_connect(connection) == LDAP_SUCCESS &&
             ldap_get_option(connection, LDAP_OPT_DESC, &descriptor) == LDAP_OPT_SUCCESS &&
             PeerSocketFolderIsPrivate(descriptor);
    }
    case Protection::kNone:
      break;
  }
  return false;
}

// Binds as the settings say. The password, if any, goes only to a server that proved who it
// is, or over a connection that no one else can be at the other end of: `uri` is the
// connection's own URI, the one the connection was made to, so the host the rule judges is
// the host that gets the password.
ResultCode Bind(LDAP* connection, const std::string& uri, const LdapEnvironment& environment) {
  const std::string bindDn(SettingText(environment.bindDn));
  const bool local = uri.rfind("ldapi://", 0) == 0;
  int result = LDAP_SUCCESS;
  if (!bindDn.empty()) {
    Password password;
    if (ResultCode code =
            ReadPasswordFile(std::string(SettingText(environment.bindPasswordFile)), password);
        code != 0) {
      return code;
    }
    if (!ProtectedWithoutStartTls(connection, uri)) {
      // StartTLS only where the URI leaves it possible: never over a local socket.
      if (ConnectionProtection(uri, false) != Protection::kNone) return ldap::kLdapUnprotectedBind;
      const int tls = ldap_start_tls_s(connection, nullptr, nullptr);
      if (tls == LDAP_SERVER_DOWN || tls == LDAP_CONNECT_ERROR) return ldap::kLdapUnreachable;
      if (tls != LDAP_SUCCESS) return ldap::kLdapUnprotectedBind;
    }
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

ResultCode OpenConnection(const LdapEnvironment& environment, Connection& connection,
                          std::string& defaultContext) {
  // Before anything else of libldap's: its configuration, read without the current folder.
  if (!LoadClientConfiguration()) return ldap::kLdapUnreachable;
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
  Connection opened(raw);
  int version = LDAP_VERSION3;
  ldap_set_option(opened.get(), LDAP_OPT_PROTOCOL_VERSION, &version);
  ldap_set_option(opened.get(), LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
  timeval* configured = nullptr;
  if (ldap_get_option(opened.get(), LDAP_OPT_NETWORK_TIMEOUT, &configured) == LDAP_OPT_SUCCESS &&
      configured != nullptr) {
    ldap_memfree(configured);
  } else {
    timeval limit{kConnectSeconds, 0};
    ldap_set_option(opened.get(), LDAP_OPT_NETWORK_TIMEOUT, &limit);
  }

  if (ResultCode code = Bind(opened.get(), uri, environment); code != kSuccess) return code;
  connection = std::move(opened);
  defaultContext = url.dn;
  return kSuccess;
}

}  // namespace dsvalcpy::ldap
