#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace dsvalcpy::ldap {

// The settings of an LDAP tree, as the entry point read them from the environment. An
// unset variable is empty, and an empty value counts as unset.
struct LdapEnvironment {
  // DSVALCPY_TREE: one ldap://, ldaps:// or ldapi:// URI. Its DN part, if any, is the
  // default context that names not beginning with a dot are taken from.
  std::optional<std::string> tree;
  // DSVALCPY_BIND_DN: the DN of a simple bind; unset, the bind is anonymous, or SASL
  // EXTERNAL over ldapi://.
  std::optional<std::string> bindDn;
  // DSVALCPY_BIND_PASSWORD_FILE: the file whose content is the bind password. One line
  // end at its end is not part of the password.
  std::optional<std::string> bindPasswordFile;
  // DSVALCPY_LDAP_STREAM_ATTRIBUTES: LDAP attribute names, separated by commas, whose single
  // value is a stream; unset, kDefaultStreamAttributes.
  std::optional<std::string> streamAttributes;
  // DSVALCPY_LDAP_TIMEOUT: how many seconds each operation may wait for the server; unset,
  // kDefaultTimeLimit (time_limit.h).
  std::optional<std::string> timeLimit{};
};

// The attribute that "Login Script" names, the one stream attribute unless the setting lists
// others.
inline constexpr std::string_view kDefaultStreamAttributes = "loginScript";

// The value of a setting; empty when it is unset.
[[nodiscard]] inline std::string_view SettingText(const std::optional<std::string>& setting) {
  return setting ? std::string_view(*setting) : std::string_view();
}

}  // namespace dsvalcpy::ldap
