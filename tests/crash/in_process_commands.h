#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace dsvalcpy::testing_crash {

// What a command printed and its exit status.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;

  bool operator==(const Outcome&) const = default;
};

// Runs dsvalcpy with `arguments` on the store at `storePath` in this process, as its entry
// point does (the command line, the tree chosen from the settings, the run), with the file
// system given and a clock that never waits (a run that would wait fails instead).
// `resultLeaves` is called when the run hands its result line over (each time it writes to
// standard output); the client library, and with it the store, goes after the run, as it
// does when the process ends.
Outcome RunDsvalcpy(const std::vector<std::string>& arguments, const std::string& storePath,
                    platform::FileSystem& files, const std::function<void()>& resultLeaves);

// Runs dstree with `arguments` on the store at `storePath` in this process, as its entry
// point does. `resultLeaves` is called when it returns its exit status.
Outcome RunDstreeCommand(const std::vector<std::string>& arguments, const std::string& storePath,
                         platform::FileSystem& files, const std::function<void()>& resultLeaves);

}  // namespace dsvalcpy::testing_crash
