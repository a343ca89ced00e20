#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "ldap/ldap_client.h"
#include "ldap/ldap_schema.h"
#include "ldap/modify_planner.h"

namespace dsvalcpy::ldap {

// The operational attribute that changes with every change of an entry.
inline constexpr const char* kChangeStamp = "entryCSN";

// Whether the server lists both the post-read and the assertion control in its root DSE and
// `schema` knows the change stamp: then a modify can learn the entry's stamp and the next
// one can be made to depend on it. One search of the root DSE through `client`.
[[nodiscard]] bool OffersChangeStamps(LdapClient& client, const LdapSchema& schema);

// One modify operation of the entry `dn` through `client`; the LDAP result. With
// `permissive`, the permissive modify control makes an add of a value already there no
// error. `assertedStamp` non-empty: only if the entry's stamp is still that
// (ldap_codes::kAssertionFailed otherwise). With `askStamp`, the post-read control asks for
// the stamp after the modify, which `stampAfter` gets (empty when the server gave none).
[[nodiscard]] int SendModify(LdapClient& client, const std::string& dn,
                             const std::vector<Modification>& modifications, bool permissive,
                             const std::string& assertedStamp, bool askStamp,
                             std::string& stampAfter);

// One modify that makes `bytes` the single value of `attribute` on the entry `dn`, without
// controls; the LDAP result.
[[nodiscard]] int ReplaceValue(LdapClient& client, const std::string& dn,
                               const std::string& attribute, std::string_view bytes);

}  // namespace dsvalcpy::ldap
