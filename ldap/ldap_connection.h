#pragma once

#include <memory>
#include <string>

#include "directory/result_codes.h"
#include "ldap/ldap_client.h"
#include "ldap/ldap_environment.h"
#include "platform/file_system.h"
#include "platform/sockets.h"

namespace dsvalcpy::ldap {

using directory::ResultCode;

// One connection to a server, through the system's client (ldap_client.h), with the limit
// on its waits for the server.
class Connection {
 public:
  Connection();
  ~Connection();
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;

  [[nodiscard]] LdapClient& client() const { return *client_; }

  // Whether a wait for the server has run out of time on this connection: a failure then is
  // the time limit's (kLdapTimeLimit), whatever the client made of it.
  [[nodiscard]] bool TimeRanOut() const;

  // `code`, or kLdapTimeLimit for a failure after the time ran out.
  [[nodiscard]] ResultCode Reported(ResultCode code) const;

 private:
  friend ResultCode OpenConnection(const LdapEnvironment& environment, platform::FileSystem& files,
                                   platform::Sockets& sockets, Connection& connection,
                                   std::string& defaultContext);

  std::unique_ptr<LdapClient> client_;
};

// Connects to the server `environment` names and binds as it says: a simple bind with the
// password file's password when a bind DN is set (StartTLS first where the connection
// would otherwise carry it in the clear), SASL EXTERNAL over ldapi://, anonymous otherwise.
// The password file is read through `files`. Every wait for the server, this bind's
// included, is held to the time limit that DSVALCPY_LDAP_TIMEOUT gives (time_limit.h), waiting
// on the connection's socket through `sockets`, which outlives the connection. Gives 0,
// the bound connection and the URL's DN part (the default context), or the code that
// NWCallsInit reports.
[[nodiscard]] ResultCode OpenConnection(const LdapEnvironment& environment,
                                        platform::FileSystem& files, platform::Sockets& sockets,
                                        Connection& connection, std::string& defaultContext);

}  // namespace dsvalcpy::ldap
