#pragma once

#include <functional>
#include <optional>
#include <string>

namespace dsvalcpy::trees {

// Every setting a run reads, each read once from the environment by the entry point. An
// unset variable is empty, and an empty value counts as unset.
struct RunSettings {
  std::optional<std::string> tree;              // DSVALCPY_TREE
  std::optional<std::string> bindDn;            // DSVALCPY_BIND_DN
  std::optional<std::string> bindPasswordFile;  // DSVALCPY_BIND_PASSWORD_FILE
  std::optional<std::string> streamAttributes;  // DSVALCPY_LDAP_STREAM_ATTRIBUTES
  std::optional<std::string> ldapTimeout;       // DSVALCPY_LDAP_TIMEOUT
  std::optional<std::string> xdgDataHome;       // XDG_DATA_HOME
  std::optional<std::string> home;              // HOME
  std::optional<std::string> dryRun;            // DSVALCPY_DRY_RUN
};

// How an entry point reads one environment variable by its name: its value, or nothing when
// it is unset.
using SettingReader = std::function<std::optional<std::string>(const char* name)>;

// The settings, each read once through `read`: the one list of the variables that the
// command and dstree's check read alike.
[[nodiscard]] RunSettings ReadRunSettings(const SettingReader& read);

}  // namespace dsvalcpy::trees
