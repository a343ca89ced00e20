/*
 * Overwrites memory with zeros through a call the compiler won't drop.
 */
#include <windows.h>

#include "platform/secret_memory.h"

namespace dsvalcpy::platform {

void WipeSecret(void* data, std::size_t size) { SecureZeroMemory(data, size); }

}  // namespace dsvalcpy::platform
