#pragma once

#include <memory>
#include <string>

#include "directory/result_codes.h"
#include "ldap/ldap_environment.h"
#include "platform/file_system.h"

// libldap's connection handle.
struct ldap;

namespace dsvalcpy::ldap {

using directory::ResultCode;

// Ends a connection: unbinds and frees the handle.
struct ConnectionUnbind {
  void operator()(::ldap* connection) const;
};
using Connection = std::unique_ptr<::ldap, ConnectionUnbind>;

// Connects to the server `environment` names and binds as it says: a simple bind with the
// password file's password when a bind DN is set (StartTLS first where the connection
// would otherwise carry it in the clear), SASL EXTERNAL over ldapi://, anonymous otherwise.
// The password file is read through `files`. Gives 0, the bound connection and the URL's DN
// part (the default context), or the code that NWCallsInit reports.
[[nodiscard]] ResultCode OpenConnection(const LdapEnvironment& environment,
                                        platform::FileSystem& files, Connection& connection,
                                        std::string& defaultContext);

}  // namespace dsvalcpy::ldap
