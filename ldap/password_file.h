#pragma once

#include <cstddef>
#include <string>

#include "directory/result_codes.h"
#include "platform/file_system.h"

namespace dsvalcpy::ldap {

using directory::ResultCode;

// A password held only as long as the bind needs it, and wiped afterwards.
class Password {
 public:
  Password() = default;
  ~Password();
  Password(const Password&) = delete;
  Password& operator=(const Password&) = delete;

  [[nodiscard]] std::string& text() { return text_; }

 private:
  std::string text_;
};

// The most a password file may hold: a password and its line end, with room to spare.
inline constexpr std::size_t kMaxPasswordFileBytes = 4096;

// Reads the bind password from the file at `path`, through `files`, without the one line
// end an editor or `echo` leaves. The file (symbolic links followed) must be a regular file,
// the user's own or root's, that neither its group nor others may read or write, as a
// private key is kept, and hold at most kMaxPasswordFileBytes. kLdapPasswordUnreadable when
// it is not such a file or cannot be read whole, kLdapBindIncomplete when it holds no
// password.
[[nodiscard]] ResultCode ReadPasswordFile(platform::FileSystem& files, const std::string& path,
                                          Password& password);

}  // namespace dsvalcpy::ldap
