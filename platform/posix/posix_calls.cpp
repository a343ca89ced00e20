/*
 * Copies strerror's words into a string, since a later strerror call may overwrite its buffer.
 */
#include "platform/posix/posix_calls.h"

#include <cstring>

namespace dsvalcpy::platform::posix {

std::string ErrorText(int error) { return std::strerror(error); }

}  // namespace dsvalcpy::platform::posix
