#pragma once

#include <cerrno>
#include <string>

namespace dsvalcpy::platform::posix {

// Makes a system call again for as long as a signal interrupts it: the one place that
// knows about EINTR. `call` returns -1 with errno set on failure, as system calls do.
// close is never given here: a close that was interrupted has closed the descriptor
// all the same, and a second one could close another file's.
template <typename Call>
auto Retrying(Call call) {
  auto result = call();
  while (result == -1 && errno == EINTR) result = call();
  return result;
}

// The C library's words for an error number.
[[nodiscard]] std::string ErrorText(int error);

}  // namespace dsvalcpy::platform::posix
