// The tree's own DN reader and writer over arbitrary bytes, against libldap's on this
// system: a text one of them reads as an LDAPv3 DN the other must read too, into the same
// RDNs, types, values and "#hex" marks; both must write that DN back to the same text (or
// both refuse to, for a value that is not UTF-8); and a value of any bytes must be escaped
// the same way by both.
#include <ldap.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ldap/dn_syntax.h"

namespace {

using dsvalcpy::ldap::DnRdns;

void Require(bool condition) {
  if (!condition) std::abort();
}

std::string_view ViewOf(const berval& text) { return {text.bv_val, text.bv_len}; }

// libldap's writing of `dn`; false when it refuses.
bool LibldapWrite(LDAPDN dn, std::string& text) {
  char* written = nullptr;
  if (ldap_dn2str(dn, &written, LDAP_DN_FORMAT_LDAPV3) != LDAP_SUCCESS) return false;
  text = written != nullptr ? written : "";
  ldap_memfree(written);
  return true;
}

// Whether libldap read one of the values of `dn` from "#" with no hex pair after it.
bool HasEmptyHexValue(LDAPDN dn) {
  for (LDAPRDN* rdn = dn; *rdn != nullptr; ++rdn) {
    for (LDAPAVA** ava = *rdn; *ava != nullptr; ++ava) {
      if (((*ava)->la_flags & LDAP_AVA_BINARY) != 0 && (*ava)->la_value.bv_len == 0) return true;
    }
  }
  return false;
}

void CheckSameParse(std::string_view text) {
  DnRdns ours;
  const bool parsed = dsvalcpy::ldap::ParseDn(text, ours);
  if (text.find('\0') != std::string_view::npos) {
    // libldap would read only up to the NUL: ours refuses the text as a whole.
    Require(!parsed);
    return;
  }
  if (text.empty()) {
    Require(parsed && ours.empty());
    return;
  }
  const std::string copy(text);
  LDAPDN theirs = nullptr;
  const bool theyParsed = ldap_str2dn(copy.c_str(), &theirs, LDAP_DN_FORMAT_LDAPV3) == 0;
  if (theyParsed && !parsed && HasEmptyHexValue(theirs)) {
    // libldap takes "#" without hex pairs for an empty value, and writes it back as a DN
    // it cannot read; ours refuses it.
    ldap_dnfree(theirs);
    return;
  }
  Require(parsed == theyParsed);
  if (!parsed) return;
  std::size_t i = 0;
  for (; theirs[i] != nullptr; ++i) {
    Require(i < ours.size());
    std::size_t j = 0;
    for (; theirs[i][j] != nullptr; ++j) {
      Require(j < ours[i].size());
      const LDAPAVA& ava = *theirs[i][j];
      Require(ViewOf(ava.la_attr) == ours[i][j].type);
      Require(ViewOf(ava.la_value) == ours[i][j].value);
      Require(((ava.la_flags & LDAP_AVA_BINARY) != 0) == ours[i][j].binary);
    }
    Require(j == ours[i].size());
  }
  Require(i == ours.size());

  std::string ourText;
  std::string theirText;
  const bool written = dsvalcpy::ldap::WriteDn(ours, ourText);
  Require(written == LibldapWrite(theirs, theirText));
  if (written) Require(ourText == theirText);
  ldap_dnfree(theirs);
}

void CheckSameEscaping(std::string_view value) {
  std::string type = "cn";
  std::string bytes(value);
  LDAPAVA ava{{type.size(), type.data()}, {bytes.size(), bytes.data()}, LDAP_AVA_STRING, nullptr};
  LDAPAVA* rdn[] = {&ava, nullptr};
  LDAPRDN dn[] = {rdn, nullptr};
  std::string theirText;
  const bool theyWrote = LibldapWrite(dn, theirText);
  std::string ourText;
  const bool written = dsvalcpy::ldap::WriteDn({{{type, std::string(value), false}}}, ourText);
  Require(written == theyWrote);
  if (written) {
    Require(ourText == theirText);
    // What is written reads back as the value it was written from.
    DnRdns back;
    Require(dsvalcpy::ldap::ParseDn(ourText, back));
    Require(back.size() == 1 && back[0].size() == 1 && back[0][0].value == value);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckSameParse(text);
  CheckSameEscaping(text);
  return 0;
}
