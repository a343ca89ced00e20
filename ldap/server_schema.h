#pragma once

#include <string>
#include <vector>

#include "directory/result_codes.h"
#include "ldap/ldap_client.h"
#include "ldap/ldap_environment.h"
#include "ldap/ldap_schema.h"

namespace dsvalcpy::ldap {

using directory::ResultCode;

// Reads the server's subschema through `client`, the one its root DSE names: its attribute types,
// with the stream attributes the settings list, and its object classes. Also gives the root DSE's
// namingContexts, the DNs of the entries at the top of the server's trees, as the server
// lists them (none when it lists none). kLdapUnreachable when the server cannot be reached,
// kLdapTimeLimit when it does not answer in time,
// kLdapSchemaUnreadable when the subschema cannot be read.
[[nodiscard]] ResultCode ReadServerSchema(LdapClient& client, const LdapEnvironment& environment,
                                          LdapSchema& schema,
                                          std::vector<std::string>& namingContexts);

}  // namespace dsvalcpy::ldap
