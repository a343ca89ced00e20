#pragma once

#include <map>
#include <string>
#include <vector>

#include "directory/result_codes.h"
#include "ldap/ldap_client.h"
#include "ldap/ldap_schema.h"

namespace dsvalcpy::ldap {

using directory::ResultCode;

// One entry as a base search returned it: its DN and the values of each attribute type,
// keyed by the schema's name of the type.
struct EntryValues {
  std::string dn;
  std::map<std::string, std::vector<std::string>> values;
};

// Reads the entry `dn` through `client` with the values of `attributes` (schema names; none:
// only whether the entry is there). Values of a description with options (";binary", ";lang-de") or
// of a type the schema does not know are left out; a large attribute that the server returns in
// parts is read part by part while its values fit one reply of the client library, and a part that
// does not come, or values beyond that reply, refuse the read. An answer whose entry is another
// than `dn` (ldap_names.h's SameDn), or that holds more than one, is refused with kLdapWrongEntry.
[[nodiscard]] ResultCode ReadEntry(LdapClient& client, const LdapSchema& schema,
                                   const std::string& dn,
                                   const std::vector<std::string>& attributes, EntryValues& entry);

}  // namespace dsvalcpy::ldap
