#pragma once

#include "directory/result_codes.h"

namespace dsvalcpy::store {

using directory::ResultCode;

// The embedded store's own codes (the store behind DSVALCPY_TREE and dstree).
inline constexpr ResultCode kStoreNoLocation = -801;  // DSVALCPY_TREE, XDG_DATA_HOME, HOME unset
inline constexpr ResultCode kStoreMissing = -802;     // no file where the store should be
inline constexpr ResultCode kStoreUnreadable = -803;  // the file cannot be opened for reading
inline constexpr ResultCode kStoreForeign = -804;     // a file, or database, that is no store
inline constexpr ResultCode kStoreVersion = -805;     // a store of a format version not served
inline constexpr ResultCode kStoreCorrupt = -806;     // a store whose contents are damaged
inline constexpr ResultCode kStoreReadOnly = -807;    // the store cannot be written
inline constexpr ResultCode kStoreBusy = -808;        // another run held the store too long
inline constexpr ResultCode kStoreFailure = -809;     // the database failed (disk full, I/O)
inline constexpr ResultCode kStoreExists = -810;      // init over a file that already exists
inline constexpr ResultCode kStoreUnsafe = -811;  // a link, another user's, or writable by others
// A stream added and not yet written (its marker is there): the admin tool's reads of it.
inline constexpr ResultCode kStreamUnwritten = -812;

// Every code above, for the check that no two folders' codes collide.
inline constexpr ResultCode kStoreCodes[] = {kStoreNoLocation, kStoreMissing, kStoreUnreadable,
                                             kStoreForeign,    kStoreVersion, kStoreCorrupt,
                                             kStoreReadOnly,   kStoreBusy,    kStoreFailure,
                                             kStoreExists,     kStoreUnsafe,  kStreamUnwritten};

}  // namespace dsvalcpy::store
