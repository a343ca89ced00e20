#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace dsvalcpy::testing_e2e {

// What a finished process left: its whole standard output and error (when they were
// collected), its exit status (-1 when it did not exit normally), and whether SIGKILL ended it.
struct ProcessResult {
  std::string out;
  std::string err;
  int status = -1;
  bool killed = false;
};

struct ProcessOptions {
  // A test process running as root runs the program as the user "nobody", for whom file
  // permissions hold.
  bool asUnprivileged = false;
  // Standard output goes to this file (made by the test process), and standard error to
  // /dev/null, instead of both being collected.
  std::string outputPath;
  // Where standard output goes when no outputPath is given; standard error is collected.
  enum class Stdout {
    kCollected,          // a pipe the test reads
    kClosed,             // no descriptor 1 at all, as after `>&-`
    kPipeWithoutReader,  // a pipe whose reading end has been closed, as after `| true`
  };
  Stdout stdoutEnd = Stdout::kCollected;
  // When not 0, the most bytes the program may make any file hold (RLIMIT_FSIZE), with
  // SIGXFSZ ignored: a write past it fails (EFBIG) as a write to a full disk does.
  std::uint64_t fileSizeLimit = 0;
};

// The uid and gid that `asUnprivileged` runs a program as.
constexpr uid_t kUnprivilegedUser = 65534;
constexpr gid_t kUnprivilegedGroup = 65534;

// The words that start `program` with `arguments`: those two, or, when this process's
// DSVALCPY_TEST_RUNNER names a program, that one first (the test command's memory check
// runs every program the tests start through valgrind that way; the runner finds a program
// named without a folder as this process would).
std::vector<std::string> StartWords(const std::string& program,
                                    const std::vector<std::string>& arguments);

// A program running as a process of its own (through StartWords), with exactly the
// environment it is given (plus the sanitizers' settings of this test process where it gives none,
// so that a sanitizer build reports the same way) and standard input on /dev/null. A program named
// without a folder is looked up on this process's PATH. A test may kill it at a moment of
// its choosing; a process still running when the object goes is killed.
class Process {
 public:
  Process(const std::string& program, const std::vector<std::string>& arguments,
          const std::map<std::string, std::string>& environment,
          const ProcessOptions& options = {});
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Sends SIGKILL, if the process has not been waited for yet.
  void Kill();

  // Reads everything the process writes and waits for it to end.
  ProcessResult Finish();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
};

// A copy of a program that the unprivileged user can run: a test build may lie in a folder
// that user cannot enter (below root's home, say), and where the checkout lies must not
// decide a test. The copy is in a folder of its own below the temporary folder, readable
// and searchable by all, removed with the object. When that user cannot reach it either
// (a temporary folder it may not enter), `problem()` says why, for the test to skip with.
class UnprivilegedCopy {
 public:
  explicit UnprivilegedCopy(const std::string& program);
  UnprivilegedCopy(const UnprivilegedCopy&) = delete;
  UnprivilegedCopy& operator=(const UnprivilegedCopy&) = delete;
  ~UnprivilegedCopy();

  const std::string& path() const { return path_; }
  const std::string& problem() const { return problem_; }

 private:
  std::string folder_;
  std::string path_;
  std::string problem_;
};

// Whether every folder leading to `path` may be searched by all, so that the unprivileged
// user reaches it; otherwise the first that may not.
bool ReachableByAll(const std::string& path, std::string& blockingFolder);

// Starts a process and waits for it.
ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& environment);

}  // namespace dsvalcpy::testing_e2e
