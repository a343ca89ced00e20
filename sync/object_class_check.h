#pragma once

#include "directory/run_platform.h"
#include "sync/sync_request.h"

namespace dsvalcpy::sync {

// Reads the object information of the source and then of the destination and compares
// their base classes, ASCII letters without regard to case. Returns 0 when they match,
// or 1 after one line: the failed read's, or the class message.
//
// `sameObject` tells, on 0, whether both names led to the same object (the two
// distinguished names the directory gave back are equal and not empty); the run must
// then change nothing, since clearing the destination would destroy the source.
[[nodiscard]] int CheckObjectClasses(const directory::RunPlatform& platform,
                                     directory::ContextHandle context,
                                     const sync::SyncRequest& request, bool& sameObject);

// Whether two base-class names are the same class: ASCII capitals fold to lower case on
// both sides, every other byte must match exactly, up to and including the terminator.
[[nodiscard]] bool SameClassName(const char* left, const char* right);

}  // namespace dsvalcpy::sync
