#pragma once

#include <string>
#include <string_view>
#include <vector>

// LDAP distinguished names as text (RFC 4514), read and written by the tree itself so that
// every system's build reads the same DNs and writes the same bytes.

namespace dsvalcpy::ldap {

// One attribute value assertion of an RDN: the attribute type as written (options dropped),
// and the value as the bytes it stands for. A value written "#hex" is `binary`: its bytes
// are the hex pairs decoded (the BER encoding of the value, left undecoded), and it is
// written back the same way.
struct DnAva {
  std::string type;
  std::string value;
  bool binary = false;
};

// The assertions of one RDN, as written ("cn=a+sn=b" holds two).
using DnRdn = std::vector<DnAva>;

// A DN's RDNs, leaf first; none for the root's empty DN.
using DnRdns = std::vector<DnRdn>;

// Reads `text` as an LDAPv3 DN into `dn`. An empty text is the root's DN. Blanks (space,
// tab, CR, LF) around types, values and separators do not count; a value's escapes (`\,`,
// `\2C`) stand for their bytes. A type is a descriptor (a letter, then letters, digits and
// hyphens, options after ';' dropped) or a numeric OID. After a "#hex" value and a blank,
// anything up to the next ',' or '+' is passed over, as the library readers before this one
// did. False, with `dn` unspecified, for a text that is no DN (a NUL in it among them).
[[nodiscard]] bool ParseDn(std::string_view text, DnRdns& dn);

// Writes `dn` as an LDAPv3 DN: RDNs joined by ',', assertions by '+', types as they are,
// binary values as '#' and upper-case hex, other values with every byte RFC 4514 asks to
// escape (and every byte of a character beyond ASCII) written as a backslash and two
// upper-case hex digits. False, with `text` empty, for a value that is not UTF-8.
[[nodiscard]] bool WriteDn(const DnRdns& dn, std::string& text);

}  // namespace dsvalcpy::ldap
