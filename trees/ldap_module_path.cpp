#include "trees/ldap_module_path.h"

#include "ldap/ldap_module.h"

namespace dsvalcpy::trees {

namespace {

// The folder part of `path`, without its last separator; empty when it has none.
std::string FolderOf(const std::string& path) {
  const std::size_t last = path.find_last_of("/\\");
  return last == std::string::npos ? std::string() : path.substr(0, last);
}

// The separator `path` uses, so that a path made from it is written one way throughout.
char SeparatorOf(const std::string& path) {
  const std::size_t last = path.find_last_of("/\\");
  return last == std::string::npos ? '/' : path[last];
}

bool IsRegularFile(platform::FileSystem& files, const std::string& path) {
  platform::FileFacts facts;
  return files.FactsOf(path, platform::Links::kFollow, facts).status == platform::Status::kOk &&
         facts.kind == platform::EntryKind::kFile;
}

}  // namespace

std::string LdapModulePathFor(const std::string& executable, platform::FileSystem& files) {
  const char separator = SeparatorOf(executable);
  const std::string folder = FolderOf(executable);
  const std::string prefix = FolderOf(folder);
  std::string installed =
      prefix + separator + "lib" + separator + "dsvalcpy" + separator + DSVALCPY_LDAP_MODULE_FILE;
  if (!prefix.empty() && IsRegularFile(files, installed)) return installed;
  return folder + separator + DSVALCPY_LDAP_MODULE_FILE;
}

std::string LdapModulePath(platform::ModuleLoader& modules, platform::FileSystem& files) {
  const std::string executable = modules.ExecutablePath();
  // Without it there is no module to load (see ChooseTreeOpener).
  if (executable.empty()) return "";
  return LdapModulePathFor(executable, files);
}

}  // namespace dsvalcpy::trees
