#include "trees/ldap_module_path.h"

#include <system_error>

#include "ldap/ldap_module.h"

namespace dsvalcpy::trees {

std::string LdapModulePathFor(const std::filesystem::path& executable) {
  const std::filesystem::path folder = executable.parent_path();
  const std::filesystem::path installed =
      (folder / ".." / "lib" / "dsvalcpy" / DSVALCPY_LDAP_MODULE_FILE).lexically_normal();
  std::error_code error;
  if (std::filesystem::is_regular_file(installed, error)) return installed.string();
  return (folder / DSVALCPY_LDAP_MODULE_FILE).string();
}

std::string LdapModulePath(platform::ModuleLoader& modules) {
  const std::string executable = modules.ExecutablePath();
  // Without it there is no module to load (see ChooseTreeOpener).
  if (executable.empty()) return "";
  return LdapModulePathFor(executable);
}

}  // namespace dsvalcpy::trees
