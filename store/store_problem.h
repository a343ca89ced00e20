#pragma once

#include <string>

#include "platform/file_system.h"

namespace dsvalcpy::store {

// What stood in the way when a store was opened or made, beyond its code: the one file or
// folder at fault and why, so that a message can name it and say what puts it right.
struct StoreProblem {
  enum class Kind {
    kNone,               // nothing singled out: the code says all there is
    kUntrusted,          // kStoreUnsafe: `path` (the file or its stream folder) is `trust`
    kNotFolder,          // kStoreUnsafe: the stream folder's name holds something else
    kFileNotWritable,    // kStoreReadOnly: the store file cannot be written
    kFolderNotWritable,  // kStoreReadOnly: no file can be made or removed in its folder
    kCannotMake,         // a folder or file that making the store needed could not be made
    kLogUnreadable,      // kStoreReadOnly: its write-ahead log cannot be read without writing
  };
  Kind kind = Kind::kNone;
  std::string path;
  bool isStreamFolder = false;                        // `path` is the stream folder
  platform::Trust trust = platform::Trust::kTrusted;  // for kUntrusted
  std::string system;                                 // the system's words, where it said any
};

}  // namespace dsvalcpy::store
