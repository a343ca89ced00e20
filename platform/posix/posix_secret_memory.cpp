/*
 * Wipes through explicit_bzero, whose stores the compiler must keep.
 */
#include <string.h>

#include "platform/secret_memory.h"

namespace dsvalcpy::platform {

void WipeSecret(void* data, std::size_t size) { explicit_bzero(data, size); }

}  // namespace dsvalcpy::platform
