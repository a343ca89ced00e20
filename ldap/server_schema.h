#pragma once

#include <ldap.h>

#include "directory/result_codes.h"
#include "ldap/ldap_environment.h"
#include "ldap/ldap_schema.h"

namespace dsvalcpy::ldap {

using directory::ResultCode;

// Reads the server's subschema, the one its root DSE names: its attribute types, with the
// stream attributes the settings list, and its object classes. kLdapUnreachable when the
// server cannot be reached, kLdapTimeLimit when it does not answer in time,
// kLdapSchemaUnreadable when the subschema cannot be read.
[[nodiscard]] ResultCode ReadServerSchema(LDAP* connection, const LdapEnvironment& environment,
                                          LdapSchema& schema);

}  // namespace dsvalcpy::ldap
