#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "store/tree_content.h"
#include "tests/crash/crash_states.h"
#include "tests/crash/durable_effects.h"
#include "tests/crash/in_process_commands.h"

namespace dsvalcpy::testing_crash {

// One run to explore: a store before it, and the command. The store is the file "tree.db"
// of the folder the tree is written to.
struct Scenario {
  enum class Command { kDsvalcpy, kDstree };

  std::string name;
  FileTree before;
  Command command = Command::kDsvalcpy;
  std::vector<std::string> arguments;  // without --tree for dstree: the store is added
  // For dsvalcpy: the destination as the store names it and the attribute as the schema
  // spells it. A dstree command is judged on the whole store.
  std::string destination;
  std::string attribute;
};

inline constexpr const char* kStoreFile = "tree.db";

// A run of the scenario with every durable effect recorded: its operations, what it printed
// and how it ended, and the store's folder as the run left it.
struct Recording {
  std::unique_ptr<DurableEffects> effects;
  Outcome outcome;
  FileTree after;
};

// Writes the scenario's tree into `folder` (an absolute path without links) and runs its
// command there, through the recording file system over the real one and with the
// recording VFS as SQLite's default.
Recording Record(const Scenario& scenario, const std::string& folder);

// What the exploration of one recorded run found.
struct Exploration {
  std::size_t operations = 0;
  std::size_t states = 0;                          // built, over every prefix
  std::size_t distinct = 0;                        // checked: identical states are checked once
  std::map<std::string, std::size_t> destination;  // how often the destination was found so
  std::vector<std::string> violations;             // each: the state and the rule it breaks
};

// Checks every state a power cut during the recorded run can leave (see CrashStates), each
// written into `folder` (an absolute path without links) in turn:
//   - dsvalcpy's store code opens the store (its client starts), dstree dumps it whole;
//   - SQLite's integrity check says "ok";
//   - dsvalcpy's destination holds its old values, none, some of the new ones in order, or
//     all of them; a stream its old content, none, a new stream not yet written (marked so),
//     or the new content, never anything else; nothing else in the store changed. A dstree
//     command leaves the whole store as it was or as the run left it;
//   - once the result had left the process, the destination holds the new values;
//   - the same command run again succeeds as the recorded run did, and leaves the new
//     values, a store that passes the integrity check, and in the stream folder no staged
//     file, no marker and no file that no stream owns.
Exploration Explore(const Scenario& scenario, const Recording& recording,
                    const std::string& folder);

// The path of `folder` with every link resolved, for the recordings' paths to match.
std::string Canonical(const std::string& folder);

}  // namespace dsvalcpy::testing_crash
