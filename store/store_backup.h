#pragma once

#include <string>

#include "platform/file_system.h"
#include "store/store.h"
#include "store/store_problem.h"

namespace dsvalcpy::store {

// Writes a consistent copy of the open `store` as a new store at `path`, which dstree and
// the command open like any other: the database through SQLite's online backup, which
// copies what the store's write-ahead log holds as well as its file, and the stream file of
// every stream that copy names (with a marker where a stream has not been written yet).
// Both are read under one transaction of the store: the write lock where the store can be
// written, so that no run makes new stream content current or removes a stream's file
// meanwhile; a read transaction where it cannot (a read-only mount). The copy's file is
// 0600 and its stream folder 0700, both made here exclusively: a file, folder or link under
// either name is refused (kStoreExists) and left alone. The copy is synced to disk, files
// and folders, before kSuccess. On failure nothing of it is left, and `problem` says what
// went wrong when a code does not say it all.
[[nodiscard]] ResultCode BackUpStore(Store& store, platform::FileSystem& files,
                                     const std::string& path, StoreProblem* problem,
                                     std::string& failure);

}  // namespace dsvalcpy::store
