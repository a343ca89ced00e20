#pragma once

#include <sqlite3.h>

#include "tests/crash/durable_effects.h"

namespace dsvalcpy::testing_crash {

// An SQLite VFS over the default one that hands it every call and writes to the recording
// what SQLite asked the operating system to do to the database, its write-ahead log and
// its journal: each create, write, size change, sync and delete of a file below the
// recording's folder. The shared-memory index passes by unrecorded (see FileTree).
//
// The default VFS syncs a new log's or journal's folder at the log's first sync by itself
// (SQLite's own rule); that sync is not asked for through this interface, so the recording
// does not hold it and the model does not count on it.
//
// While an object of this class lives it is SQLite's default VFS, registered by name as
// SQLite documents it (sqlite3_vfs_register): every connection the product opens in this
// process goes through it, without the product knowing. The test program registers it around
// the one run it records, and no connection may outlive it.
class EffectRecordingVfs {
 public:
  explicit EffectRecordingVfs(DurableEffects& effects);
  EffectRecordingVfs(const EffectRecordingVfs&) = delete;
  EffectRecordingVfs& operator=(const EffectRecordingVfs&) = delete;
  ~EffectRecordingVfs();

  bool registered() const { return registered_; }

  // For the calls that SQLite makes through the VFS and its files.
  sqlite3_vfs& inner() const { return *inner_; }
  DurableEffects& effects() const { return effects_; }

 private:
  DurableEffects& effects_;
  sqlite3_vfs* inner_;
  sqlite3_vfs vfs_{};
  bool registered_ = false;
};

}  // namespace dsvalcpy::testing_crash
