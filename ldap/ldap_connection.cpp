#include "ldap/ldap_connection.h"

#include <ldap.h>

#include <ctime>
#include <utility>

#include "ldap/bind_protection.h"
#include "ldap/ldap_result_codes.h"
#include "ldap/ldap_url.h"
#include "ldap/password_file.h"

namespace dsvalcpy::ldap {

namespace {

using directory::kSuccess;

// How long a connection attempt may take when the library's configuration sets no limit:
// a server that does not answer is reported rather than waited for without end.
constexpr time_t kConnectSeconds = 30;

// Binds as the settings say. The password, if any, goes only where it stays protected:
// `uri` is the connection's own URI, the one the connection was made to, so the host the
// rule judges is the host that gets the password.
ResultCode Bind(LDAP* connection, const std::string& uri, const LdapEnvironment& environment,
                platform::FileSystem& files) {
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
    bool startTls = false;
    if (!PasswordBindAllowed(uri, false)) {
      const int tls = ldap_start_tls_s(connection, nullptr, nullptr);
      if (tls == LDAP_SERVER_DOWN || tls == LDAP_CONNECT_ERROR) return ldap::kLdapUnreachable;
      startTls = tls == LDAP_SUCCESS;
    }
    if (!PasswordBindAllowed(uri, startTls)) return ldap::kLdapUnprotectedBind;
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

ResultCode OpenConnection(const LdapEnvironment& environment, platform::FileSystem& files,
                          Connection& connection, std::string& defaultContext) {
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

  if (ResultCode code = Bind(opened.get(), uri, environment, files); code != kSuccess) {
    return code;
  }
  connection = std::move(opened);
  defaultContext = url.dn;
  return kSuccess;
}

}  // namespace dsvalcpy::ldap
