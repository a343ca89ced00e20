#include "dstree/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace dsvalcpy::dstree {

bool ReadWholeInput(const std::string& path, int fd, std::size_t limitBytes, std::string& bytes,
                    std::string& problem) {
  bytes.clear();
  const bool ownDescriptor = !path.empty();
  if (ownDescriptor) {
    do {
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
      problem = std::strerror(errno);
      return false;
    }
  }
  bool ok = true;
  struct stat status {};
  if (::fstat(fd, &status) != 0) {
    problem = std::strerror(errno);
    ok = false;
  } else if (S_ISDIR(status.st_mode)) {
    problem = "is a folder, not a file";
    ok = false;
  } else if (S_ISREG(status.st_mode) && static_cast<std::size_t>(status.st_size) > limitBytes) {
    ok = false;  // refused before a byte is read
  }
  const std::size_t chunkBytes = 1 << 16;
  while (ok) {
    const std::size_t before = bytes.size();
    // One byte past the limit is enough to know the input is too long.
    const std::size_t want = std::min(chunkBytes, limitBytes + 1 - before);
    bytes.resize(before + want);
    const ssize_t n = ::read(fd, bytes.data() + before, want);
    if (n < 0 && errno == EINTR) {
      bytes.resize(before);
      continue;
    }
    bytes.resize(before + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0) {
      problem = std::strerror(errno);
      ok = false;
    }
    if (n <= 0) break;
    if (bytes.size() > limitBytes) ok = false;
  }
  if (!ok && problem.empty()) {
    problem = "longer than the " + std::to_string(limitBytes) + " bytes a stream may hold";
  }
  if (ownDescriptor) ::close(fd);
  if (!ok) bytes.clear();
  return ok;
}

}  // namespace dsvalcpy::dstree
