#pragma once

#include "directory/client_library.h"

namespace dsvalcpy::sync {

// Size of each name field, terminating NUL included: names of up to 259 characters.
inline constexpr std::size_t kNameFieldBytes = 260;
static_assert(kNameFieldBytes == directory::kAttributeNameBytes);

// The three names of one synchronization, as typed. attributeName is rewritten once, with
// the name as the directory spells it, when the values are copied.
struct SyncRequest {
  char sourceName[kNameFieldBytes] = {};
  char destinationName[kNameFieldBytes] = {};
  char attributeName[kNameFieldBytes] = {};
};

}  // namespace dsvalcpy::sync
