#pragma once

#include <cstddef>

namespace dsvalcpy::platform {

// Overwrites the `size` bytes at `data` with zeros, in a way the compiler may not leave out
// as a store nobody reads: for memory that held a secret, before it is given back.
void WipeSecret(void* data, std::size_t size);

}  // namespace dsvalcpy::platform
