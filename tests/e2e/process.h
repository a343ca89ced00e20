#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace dsvalcpy::testing_e2e {

// What a finished process left: its whole standard output and error, and its exit status
// (-1 when it did not exit normally).
struct ProcessResult {
  std::string out;
  std::string err;
  int status = -1;
};

// A program running as a process of its own, with exactly the environment it is given
// (plus the sanitizers' settings of this test process where it gives none, so that a
// sanitizer build reports the same way) and standard input on /dev/null. A program named
// without a folder is looked up on this process's PATH.
class Process {
 public:
  Process(const std::string& program, const std::vector<std::string>& arguments,
          const std::map<std::string, std::string>& environment);
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  // Reads everything the process writes and waits for it to end.
  ProcessResult Finish();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
};

// Starts a process and waits for it.
ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& environment);

}  // namespace dsvalcpy::testing_e2e
