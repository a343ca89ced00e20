/*
 * Carries out stream operations directly on POSIX descriptors, with results that fit 32 bits. Each
 * method first checks that the number names an open descriptor, then makes the system call, and
 * reports a failure of either as -1. Nothing is buffered or remembered between calls, so the state
 * is the descriptor's own.
 */
#include "platform/posix/posix_file_descriptors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "platform/posix/posix_calls.h"

namespace dsvalcpy::platform::posix {
namespace {

// The range comes first: narrowed to int, 4294967297 would become 1 and name another stream.
// F_GETFD then only asks, and fails when the number is not open.
bool IsOpenDescriptor(Descriptor descriptor) {
  return descriptor >= 0 && descriptor <= INT_MAX &&
         ::fcntl(static_cast<int>(descriptor), F_GETFD) != -1;
}

// Largest transfer in one call that a 32-bit count result can report.
constexpr std::uint32_t kMaxTransfer = INT32_MAX;

}  // namespace

Descriptor PosixFileDescriptors::OpenOsfHandle(StreamHandle handle, int flags) {
  if (!IsOpenDescriptor(handle)) return -1;
  const int fd = static_cast<int>(handle);
  if ((flags & kOpenAppend) != 0) {
    const int status = ::fcntl(fd, F_GETFL);
    // F_SETFL replaces the status flags, so the ones already set are read first and kept.
    if (status == -1 || ::fcntl(fd, F_SETFL, status | O_APPEND) == -1) return -1;
  }
  if ((flags & kOpenNoInherit) != 0 && ::fcntl(fd, F_SETFD, FD_CLOEXEC) == -1) return -1;
  // Text mode has nothing to translate on this platform: line ends and 0x1A bytes pass
  // unchanged either way.
  return handle;
}

std::int32_t PosixFileDescriptors::FileLength(Descriptor descriptor) {
  if (!IsOpenDescriptor(descriptor)) return -1;
  struct stat status {};
  if (::fstat(static_cast<int>(descriptor), &status) != 0) return -1;
  // A length over 2147483647 has no 32-bit form and is reported as -1, not cut short.
  if (status.st_size < 0 || status.st_size > INT32_MAX) return -1;
  return static_cast<std::int32_t>(status.st_size);
}

std::int32_t PosixFileDescriptors::Read(Descriptor descriptor, void* buffer, std::uint32_t count) {
  if (!IsOpenDescriptor(descriptor)) return -1;
  // May return fewer bytes than asked, and 0 at the end of the input. A count of 4294967295 is
  // lowered to 2147483647, so a large result cannot turn negative.
  const ssize_t got = Retrying([&] {
    return ::read(static_cast<int>(descriptor), buffer,
                  count > kMaxTransfer ? kMaxTransfer : count);
  });
  return got < 0 ? -1 : static_cast<std::int32_t>(got);
}

std::int32_t PosixFileDescriptors::ChangeSize(Descriptor descriptor, std::int32_t size) {
  if (!IsOpenDescriptor(descriptor) || size < 0) return -1;
  const int result = Retrying([&] { return ::ftruncate(static_cast<int>(descriptor), size); });
  return result == 0 ? 0 : -1;
}

std::int32_t PosixFileDescriptors::Write(Descriptor descriptor, const void* buffer,
                                         std::uint32_t count) {
  if (!IsOpenDescriptor(descriptor)) return -1;
  // A short write is returned as it is: the caller has to send the rest.
  const ssize_t put = Retrying([&] {
    return ::write(static_cast<int>(descriptor), buffer,
                   count > kMaxTransfer ? kMaxTransfer : count);
  });
  return put < 0 ? -1 : static_cast<std::int32_t>(put);
}

std::int32_t PosixFileDescriptors::Close(Descriptor descriptor) {
  // Closing the same number twice gives -1 the second time, unless it has been handed out again
  // since.
  if (!IsOpenDescriptor(descriptor)) return -1;
  return ::close(static_cast<int>(descriptor)) == 0 ? 0 : -1;
}

}  // namespace dsvalcpy::platform::posix
