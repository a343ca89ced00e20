#include "ldap/password_file.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include "ldap/ldap_result_codes.h"

namespace dsvalcpy::ldap {

Password::~Password() { explicit_bzero(text_.data(), text_.size()); }

// Read with plain system calls: a stream library reports a folder, or a read that fails
// half-way, by throwing, and the run must end with its NWCallsInit line instead.
ResultCode ReadPasswordFile(const std::string& path, Password& password) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return ldap::kLdapPasswordUnreadable;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
    ::close(fd);
    return ldap::kLdapPasswordUnreadable;
  }
  std::string& text = password.text();
  char chunk[4096];
  bool failed = false;
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  explicit_bzero(chunk, sizeof chunk);
  ::close(fd);
  if (failed) return ldap::kLdapPasswordUnreadable;
  // The line end that an editor or `echo` leaves is not part of the password.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text.empty() ? ldap::kLdapBindIncomplete : directory::kSuccess;
}

}  // namespace dsvalcpy::ldap
