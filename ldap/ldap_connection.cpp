#include "ldap/ldap_connection.h"

#include <chrono>
#include <utility>

#include "ldap/bind_protection.h"
#include "ldap/ldap_result_codes.h"
#include "ldap/ldap_url.h"
#include "ldap/password_file.h"
#include "ldap/socket_folder.h"
#include "ldap/time_limit.h"
#include "platform/port_rules.h"

namespace dsvalcpy::ldap {

namespace {

using directory::kSuccess;

// Makes sure a password may go over `client`'s connection to `uri`: over TLS already, to a loopback
// port only the system may listen on, to a local socket whose folder no one but its owner
// may write, or else after StartTLS. kLdapUnprotectedBind when it may not; the code of a
// connection or StartTLS that failed.
ResultCode ProtectPassword(LdapClient& client, const std::string& uri, platform::FileSystem& files,
                           platform::Sockets& sockets) {
  switch (ConnectionProtection(uri, false, platform::LowPortsNeedPrivilege())) {
    case Protection::kTls:
    case Protection::kLocal:
      return kSuccess;
    case Protection::kSocket: {
      const std::string path = SocketPath(uri);
      if (!path.empty())
        return SocketFolderIsPrivate(files, path) ? kSuccess : kLdapUnprotectedBind;
      // The library's default socket, whose path it does not tell: judged by the path its
      // server bound it to, once connected.
      int descriptor = -1;
      const int connected = client.Connect(descriptor);
      if (connected != ldap_codes::kSuccess) return CodeForLdapResult(connected, LdapCall::kBind);
      return descriptor >= 0 && PeerSocketFolderIsPrivate(files, sockets, descriptor)
                 ? kSuccess
                 : kLdapUnprotectedBind;
    }
    case Protection::kNone:
      break;
  }
  const int tls = client.StartTls();
  if (tls == ldap_codes::kServerDown || tls == ldap_codes::kConnectError ||
      tls == ldap_codes::kTimeout) {
    return CodeForLdapResult(tls, LdapCall::kBind);
  }
  return tls == ldap_codes::kSuccess ? kSuccess : kLdapUnprotectedBind;
}

// Binds as the settings say. The password, if any, goes only to a server that proved who it
// is, or over a connection that no one else can be at the other end of: `uri` is the
// connection's own URI, the one the connection was made to, so the host the rule judges is
// the host that gets the password.
ResultCode Bind(LdapClient& client, const std::string& uri, const LdapEnvironment& environment,
                platform::FileSystem& files, platform::Sockets& sockets) {
  const std::string bindDn(SettingText(environment.bindDn));
  const bool local = uri.rfind("ldapi://", 0) == 0;
  int result = ldap_codes::kSuccess;
  if (!bindDn.empty()) {
    Password password;
    if (ResultCode code = ReadPasswordFile(
            files, std::string(SettingText(environment.bindPasswordFile)), password);
        code != 0) {
      return code;
    }
    if (ResultCode code = ProtectPassword(client, uri, files, sockets); code != kSuccess)
      return code;
    result = client.SimpleBind(bindDn, password.text());
  } else if (local) {
    // Over the local socket the server knows the process's user: SASL EXTERNAL names it,
    // asking for no other identity than that one.
    result = client.ExternalBind();
  } else {
    // An anonymous bind; it also tells at once whether the server can be reached.
    result = client.SimpleBind("", "");
  }
  return CodeForLdapResult(result, LdapCall::kBind);
}

}  // namespace

Connection::Connection() = default;
Connection::~Connection() = default;
Connection::Connection(Connection&& other) noexcept = default;
Connection& Connection::operator=(Connection&& other) noexcept = default;

bool Connection::TimeRanOut() const { return client_ != nullptr && client_->TimeRanOut(); }

ResultCode Connection::Reported(ResultCode code) const {
  return code != kSuccess && TimeRanOut() ? ldap::kLdapTimeLimit : code;
}

ResultCode OpenConnection(const LdapEnvironment& environment, platform::FileSystem& files,
                          platform::Sockets& sockets, Connection& connection,
                          std::string& defaultContext) {
  // Exactly one URL. The connection is made from its parsed parts alone, never from the
  // setting's text, which the client library would read as a list of URLs to try in turn.
  LdapUrl url;
  if (ResultCode code = ParseLdapUrl(SettingText(environment.tree), url); code != kSuccess) {
    return code;
  }
  ClientRequest request;
  request.uri = ConnectionUri(url);
  if (SettingText(environment.bindDn).empty() !=
      SettingText(environment.bindPasswordFile).empty()) {
    return ldap::kLdapBindIncomplete;
  }
  if (ResultCode code = ReadTimeLimit(SettingText(environment.timeLimit), request.timeLimit);
      code != kSuccess) {
    return code;
  }
  // A password goes over TLS only to a server whose certificate proves who it is: over
  // ldaps://, or after the StartTLS that a connection in the clear takes first.
  const Protection protection =
      ConnectionProtection(request.uri, false, platform::LowPortsNeedPrivilege());
  request.demandCertificates = !SettingText(environment.bindDn).empty() &&
                               (protection == Protection::kTls || protection == Protection::kNone);

  Connection opened;
  if (ResultCode code = OpenClient(request, files, sockets, opened.client_); code != kSuccess) {
    return code;
  }
  if (ResultCode code =
          opened.Reported(Bind(opened.client(), request.uri, environment, files, sockets));
      code != kSuccess) {
    return code;
  }
  connection = std::move(opened);
  defaultContext = url.dn;
  return kSuccess;
}

}  // namespace dsvalcpy::ldap
