#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/crash/durable_effects.h"

namespace dsvalcpy::testing_crash {

// The states a power cut can leave the store's folder in, built from the tree before a run
// and the run's recorded effects.
//
// The model. A power cut comes after some prefix of the run's operations (after none of
// them, after each one, after all). Of what that prefix asked for:
//   - a write or size change of a file is on disk when a sync of that same file came after
//     it within the prefix; one not synced may be lost;
//   - a create, rename or removal of a name (and a folder made) is on disk when a sync of
//     the folder that holds the name came after it within the prefix; one not synced may
//     be lost. A folder's names are kept in the order they were changed: a folder sync
//     makes every earlier change of that folder durable, never a later one before an
//     earlier one;
//   - what was on disk before the run stays, unless the run changed it.
// For each prefix these states are checked:
//   synced        only what the syncs made durable survives (the least a disk must keep);
//   killed        everything survives (what a SIGKILL leaves: the kernel keeps it all);
//   rename lost   everything but the last rename that no folder sync made durable (and the
//                 changes of names in its folder after it, which would reach the disk after it);
//   torn at 512, torn at 4096
//                 everything, but the last write that no sync made durable reached the disk
//                 only up to its last 512-byte (4 KiB) boundary, as a write cut by the power
//                 between two sectors (pages);
//   names in order
//                 every change of a name and every size change (journaled, in order), but of
//                 the data only what was synced (a journaling file system that orders its
//                 metadata and not its data).
// Assumed: a sync that returns has put what it covers on the disk, and nothing a run did not
// write changes. The store before the run is taken as on disk whole; the shared-memory index
// as gone (SQLite rebuilds it from the log). Every state between the least and the most is
// not built: only these kinds, which each move one thing across the line.
// Not modelled: changes of one folder reaching the disk out of their order; the sectors of
// one write reaching it out of order (a later sector without an earlier one); a write that
// corrupts bytes it did not cover; syncs that fail, or that return before the disk has the
// data; a folder sync made by SQLite's own VFS without being asked (see EffectRecordingVfs);
// several runs at once; permissions and times.
struct CrashState {
  std::string kind;          // one of the names above
  std::size_t cut = 0;       // the operations before the power cut: 0 .. cut-1
  bool afterResult = false;  // the run's result had left the process by then
  FileTree tree;
};

class CrashStates {
 public:
  // `effects` must outlive this object.
  explicit CrashStates(const DurableEffects& effects);

  // How many prefixes there are: one more than the operations.
  std::size_t Cuts() const { return durableAt_.size() + 1; }
  // The states a power cut after the first `cut` operations can leave, each kind once at
  // most (a kind that would equal "killed" for lack of a rename or a write to drop is left
  // out).
  std::vector<CrashState> At(std::size_t cut) const;
  // Everything the first `cut` operations asked for, as it is when a SIGKILL ends the run.
  FileTree Killed(std::size_t cut) const;

 private:
  struct Tear {
    std::size_t operation = 0;
    std::size_t kept = 0;  // the bytes of the write that reached the disk
  };
  // The tree that the operations before `cut` for which `kept` holds leave, one write torn.
  FileTree Replay(std::size_t cut, const std::function<bool(std::size_t)>& kept,
                  const std::optional<Tear>& tear) const;
  bool Durable(std::size_t operation, std::size_t cut) const { return durableAt_[operation] < cut; }
  std::optional<std::size_t> LastUnsynced(std::size_t cut, Effect effect) const;

  const DurableEffects& effects_;
  // For each operation, the index of the first sync after it that makes it durable (the
  // number of operations when none does; a sync or a result counts as durable at once).
  std::vector<std::size_t> durableAt_;
};

}  // namespace dsvalcpy::testing_crash
