#pragma once

#include <memory>
#include <string>

#include "directory/result_codes.h"
#include "ldap/ldap_environment.h"
#include "platform/file_system.h"
#include "platform/sockets.h"

// libldap's connection handle.
struct ldap;

namespace dsvalcpy::ldap {

using directory::ResultCode;

class WaitLimit;

// Ends a connection: unbinds and frees the handle.
struct ConnectionUnbind {
  void operator()(::ldap* connection) const;
};

// One connection handle to a server, with the limit on its waits for the server, which
// lives as long as the handle.
class Connection {
 public:
  Connection();
  ~Connection();
  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;

  [[nodiscard]] ::ldap* get() const { return handle_.get(); }

  // Whether a wait for the server has run out of time on this connection: a failure then is
  // the time limit's (kLdapTimeLimit), whatever libldap made of it.
  [[nodiscard]] bool TimeRanOut() const;

  // `code`, or kLdapTimeLimit for a failure after the time ran out.
  [[nodiscard]] ResultCode Reported(ResultCode code) const;

 private:
  friend ResultCode OpenConnection(const LdapEnvironment& environment, platform::FileSystem& files,
                                   platform::Sockets& sockets, Connection& connection,
                                   std::string& defaultContext);

  // Declared first, so that the handle, which calls into it, goes first.
  std::unique_ptr<WaitLimit> waitLimit_;
  std::unique_ptr<::ldap, ConnectionUnbind> handle_;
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
