#pragma once

#include <windows.h>

#include <vector>

#include "platform/file_system.h"

namespace dsvalcpy::platform::windows {

// The security descriptor that stands in for a POSIX permission mode on a file or folder
// made here: a protected DACL (nothing inherited from the folder above) with the user's own
// rights from the owner bits and everyone's from the others bits. There are no groups here:
// the group bits grant nothing. A folder's entries pass the rights on to what is made in it.
class ModeSecurity {
 public:
  ModeSecurity(Mode mode, bool folder);
  ModeSecurity(const ModeSecurity&) = delete;
  ModeSecurity& operator=(const ModeSecurity&) = delete;

  // False when the descriptor could not be built (no user to name in it).
  [[nodiscard]] bool ok() const { return ok_; }
  // For CreateFileW and CreateDirectoryW.
  [[nodiscard]] SECURITY_ATTRIBUTES* attributes() { return ok_ ? &attributes_ : nullptr; }
  // For SetSecurityInfo.
  [[nodiscard]] ACL* dacl() { return ok_ ? reinterpret_cast<ACL*>(acl_.data()) : nullptr; }

 private:
  bool ok_ = false;
  std::vector<BYTE> user_;
  std::vector<BYTE> everyone_;
  std::vector<DWORD> acl_;  // DWORD-aligned, as an ACL must be
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
};

// What the security descriptor of what `handle` is open on says, into `facts`:
// - `trust`, whether the user can rely on it (see Trust): the owner in its security
//   descriptor is the user (or an administrator runs: every file is theirs), and no one else
//   is granted a right to change it, its DACL or its owner. A reparse point is kLink before
//   anything else.
// - `owner`: kUser for the user's own, kAdministrator for the system's or the
//   administrators', kOther for anyone else's.
// - `othersMayRead` and `othersMayWrite`: whether anyone else is granted a right to read
//   it, or to change it (no DACL at all grants everyone everything).
// The system's own account and the administrators count as no one else, as root does on
// POSIX. `facts` is left as it is when the system cannot say; false then.
[[nodiscard]] bool SecurityFactsOf(HANDLE handle, bool reparsePoint, FileFacts& facts);

}  // namespace dsvalcpy::platform::windows
