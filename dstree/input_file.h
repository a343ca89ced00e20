#pragma once

#include <cstddef>
#include <string>

namespace dsvalcpy::dstree {

// The most bytes a stream may hold: a stream's length must fit 31 bits (2 GiB).
inline constexpr std::size_t kStreamLimitBytes = 0x7fffffff;

// Reads the whole of the file at `path`, or of the open descriptor `fd` when `path` is
// empty, into `bytes`. A folder, a read that fails and more than `limitBytes` bytes (a
// device such as /dev/zero never ends) are refused with a message in `problem`. Reads
// with plain system calls, which report a folder or a failed read as a result, not by
// throwing.
[[nodiscard]] bool ReadWholeInput(const std::string& path, int fd, std::size_t limitBytes,
                                  std::string& bytes, std::string& problem);

}  // namespace dsvalcpy::dstree
