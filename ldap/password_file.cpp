#include "ldap/password_file.h"

#include "ldap/ldap_result_codes.h"
#include "platform/secret_memory.h"

namespace dsvalcpy::ldap {

Password::~Password() { platform::WipeSecret(text_.data(), text_.size()); }

// Read through the file system's calls, which report a folder, or a read that fails
// half-way, as a result: a stream library would throw, and the run must end with its
// NWCallsInit line instead. The bytes go straight into the password, which wipes them.
ResultCode ReadPasswordFile(platform::FileSystem& files, const std::string& path,
                            Password& password) {
  // Links are followed here, once: what is then opened is the file itself, and no link put
  // in its place meanwhile is followed.
  std::string resolved;
  if (!files.Resolve(path, resolved).ok()) return ldap::kLdapPasswordUnreadable;
  const std::size_t slash = resolved.rfind('/');
  if (slash == std::string::npos || slash + 1 == resolved.size()) {
    return ldap::kLdapPasswordUnreadable;
  }
  platform::Folder folder;
  if (!files
           .OpenFolder(slash == 0 ? "/" : resolved.substr(0, slash), platform::Links::kFollow,
                       folder)
           .ok()) {
    return ldap::kLdapPasswordUnreadable;
  }
  // A regular file only: a named pipe would hold the open up until a writer came, and a
  // device such as /dev/zero has no end.
  platform::File file;
  if (!files.OpenAt(folder, resolved.substr(slash + 1), platform::Access::kRead, file).ok()) {
    return ldap::kLdapPasswordUnreadable;
  }
  // A secret's file, as one keeps a private key: the user's own (or root's), that neither
  // its group nor anyone else may read or change.
  platform::FileFacts facts;
  if (!files.FactsOfOpen(file, facts).ok() || facts.kind != platform::EntryKind::kFile ||
      facts.owner == platform::Owner::kOther || facts.othersMayRead || facts.othersMayWrite) {
    return ldap::kLdapPasswordUnreadable;
  }
  std::string& text = password.text();
  if (!files.ReadAll(file, kMaxPasswordFileBytes, text).ok()) {
    return ldap::kLdapPasswordUnreadable;
  }
  // The line end that an editor or `echo` leaves is not part of the password.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text.empty() ? ldap::kLdapBindIncomplete : directory::kSuccess;
}

}  // namespace dsvalcpy::ldap
