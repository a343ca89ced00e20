#pragma once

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

// Reads the bind password from the file at `path`, through `files`, without the one line
// end an editor or `echo` leaves. kLdapPasswordUnreadable when the file cannot be read
// whole (or is a folder), kLdapBindIncomplete when it holds no password.
[[nodiscard]] ResultCode ReadPasswordFile(platform::FileSystem& files, const std::string& path,
                                          Password& password);

}  // namespace dsvalcpy::ldap
