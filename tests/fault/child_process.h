#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace dsvalcpy::testing_fault {

// How a child process ended.
struct ChildEnd {
  bool killed = false;  // ended by SIGKILL
  int status = -1;      // exit status when it exited, else -1
};

struct ChildOptions {
  // A test process running as root runs the program as the user "nobody", for whom file
  // permissions hold.
  bool asUnprivileged = false;
  // Standard output goes to this file (made by the test process) instead of /dev/null.
  std::string outputPath;
};

// A program started as a process of its own, with exactly the environment it is given (plus
// the sanitizers' settings of this process), standard input and error on /dev/null, so
// that a test can kill it at a moment of its choosing.
class ChildProcess {
 public:
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
               const std::map<std::string, std::string>& environment,
               const ChildOptions& options = {});
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  bool started() const { return pid_ > 0; }
  void Kill();
  ChildEnd Wait();

 private:
  pid_t pid_ = -1;
};

// The uid and gid that ChildProcess uses for `asUnprivileged`.
constexpr uid_t kUnprivilegedUser = 65534;
constexpr gid_t kUnprivilegedGroup = 65534;

}  // namespace dsvalcpy::testing_fault
