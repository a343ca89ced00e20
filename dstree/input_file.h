#pragma once

#include <cstddef>
#include <string>

#include "platform/file_system.h"

namespace dsvalcpy::dstree {

// The most bytes a stream may hold: a stream's length must fit 31 bits (2 GiB).
inline constexpr std::size_t kStreamLimitBytes = 0x7fffffff;

// Reads the whole of the file at `path` into `bytes`, through `files`. A folder, a read
// that fails and more than `limitBytes` bytes (a device such as /dev/zero never ends) are
// refused with a message in `problem`. Failures come back as results, never as
// exceptions.
[[nodiscard]] bool ReadWholeInput(platform::FileSystem& files, const std::string& path,
                                  std::size_t limitBytes, std::string& bytes, std::string& problem);

// The same for a file that is open already, from its position on.
[[nodiscard]] bool ReadWholeInput(platform::FileSystem& files, const platform::File& file,
                                  std::size_t limitBytes, std::string& bytes, std::string& problem);

}  // namespace dsvalcpy::dstree
