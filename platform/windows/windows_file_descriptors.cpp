/*
 * Wraps system handles in run-time library descriptors and works on them through the library's
 * calls. OpenOsfHandle makes the descriptor that the other methods take; each of them checks it
 * first and answers -1 if it is not open. No state is kept here, as the library holds the
 * descriptor table.
 */
#include "platform/windows/windows_file_descriptors.h"

#include <fcntl.h>
#include <io.h>

#include <climits>

namespace dsvalcpy::platform::windows {
namespace {

// OpenOsfHandle passes these flags on untranslated, so the build stops if a value differs.
static_assert(kOpenAppend == _O_APPEND && kOpenNoInherit == _O_NOINHERIT && kOpenText == _O_TEXT &&
                  kOpenReadWriteTruncate == (_O_RDWR | _O_TRUNC),
              "the open flags are the run-time library's own");

bool IsOpenDescriptor(Descriptor descriptor) {
  // The range check comes first: the cast to int could turn a larger number into another, open
  // descriptor.
  return descriptor >= 0 && descriptor <= INT_MAX &&
         ::_get_osfhandle(static_cast<int>(descriptor)) != -1;
}

// Largest transfer in one call that a 32-bit count result can report.
constexpr std::uint32_t kMaxTransfer = INT32_MAX;

}  // namespace

Descriptor WindowsFileDescriptors::OpenOsfHandle(StreamHandle handle, int flags) {
  if (handle == -1 || handle == 0) return -1;
  // Other flags, such as kOpenReadWriteTruncate, are dropped: the handle is already open.
  const int kept = flags & (kOpenAppend | kOpenNoInherit | kOpenText);
  const int mode = (kept & kOpenText) != 0 ? kept : kept | _O_BINARY;
  const int descriptor = ::_open_osfhandle(handle, mode);
  return descriptor < 0 ? -1 : descriptor;
}

std::int32_t WindowsFileDescriptors::FileLength(Descriptor descriptor) {
  if (!IsOpenDescriptor(descriptor)) return -1;
  const __int64 length = ::_filelengthi64(static_cast<int>(descriptor));
  // A length of 2147483648 or more does not fit the result and gives -1, as an error does.
  if (length < 0 || length > INT32_MAX) return -1;
  return static_cast<std::int32_t>(length);
}

std::int32_t WindowsFileDescriptors::Read(Descriptor descriptor, void* buffer,
                                          std::uint32_t count) {
  if (!IsOpenDescriptor(descriptor)) return -1;
  // A count of 3000000000 asks for 2147483647 bytes, so a caller must go by the result, not by
  // what it asked for.
  return ::_read(static_cast<int>(descriptor), buffer, count > kMaxTransfer ? kMaxTransfer : count);
}

std::int32_t WindowsFileDescriptors::ChangeSize(Descriptor descriptor, std::int32_t size) {
  if (!IsOpenDescriptor(descriptor) || size < 0) return -1;
  return ::_chsize(static_cast<int>(descriptor), size) == 0 ? 0 : -1;
}

std::int32_t WindowsFileDescriptors::Write(Descriptor descriptor, const void* buffer,
                                           std::uint32_t count) {
  if (!IsOpenDescriptor(descriptor)) return -1;
  return ::_write(static_cast<int>(descriptor), buffer,
                  count > kMaxTransfer ? kMaxTransfer : count);
}

std::int32_t WindowsFileDescriptors::Close(Descriptor descriptor) {
  if (!IsOpenDescriptor(descriptor)) return -1;
  // Closing the descriptor also closes the system handle beneath it, which must not be closed
  // again.
  return ::_close(static_cast<int>(descriptor)) == 0 ? 0 : -1;
}

}  // namespace dsvalcpy::platform::windows
