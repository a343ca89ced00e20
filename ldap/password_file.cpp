#include "ldap/password_file.h"

#include <string.h>

#include "ldap/ldap_result_codes.h"

namespace dsvalcpy::ldap {

Password::~Password() { explicit_bzero(text_.data(), text_.size()); }

// Read through the file system's calls, which report a folder, or a read that fails
// half-way, as a result: a stream library would throw, and the run must end with its
// NWCallsInit line instead. The bytes go straight into the password, which wipes them.
ResultCode ReadPasswordFile(platform::FileSystem& files, const std::string& path,
                            Password& password) {
  platform::File file;
  if (!files.OpenForReading(path, platform::Links::kFollow, file).ok()) {
    return ldap::kLdapPasswordUnreadable;
  }
  platform::FileFacts facts;
  if (!files.FactsOfOpen(file, facts).ok() || facts.kind == platform::EntryKind::kFolder) {
    return ldap::kLdapPasswordUnreadable;
  }
  std::string& text = password.text();
  if (!files.ReadAll(file, text.max_size(), text).ok()) return ldap::kLdapPasswordUnreadable;
  // The line end that an editor or `echo` leaves is not part of the password.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text.empty() ? ldap::kLdapBindIncomplete : directory::kSuccess;
}

}  // namespace dsvalcpy::ldap
