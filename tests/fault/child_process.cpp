/*
 * Forks and executes a program, then lets the caller kill and reap it. The pid is the state the
 * methods share: it is positive from a successful fork until Wait reaps the child, after which
 * Kill does nothing and Wait returns a default result. The destructor kills and reaps a child
 * still held.
 */
#include "tests/fault/child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace dsvalcpy::testing_fault {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::string>& environment,
                           const ChildOptions& options) {
  std::vector<std::string> settings;
  for (const auto& [name, value] : environment) settings.push_back(name + "=" + value);
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) settings.push_back(std::string(name) + "=" + value);
  }
  // Taken only once settings is complete: growing that vector could move its strings and leave
  // these pointers dangling.
  std::vector<char*> envp;
  for (std::string& setting : settings) envp.push_back(setting.data());
  envp.push_back(nullptr);
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const bool dropPrivileges = options.asUnprivileged && ::geteuid() == 0;
  // Opened before the fork, so with the test process's rights, not the unprivileged user's.
  const int output =
      options.outputPath.empty()
          ? -1
          : ::open(options.outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

  pid_ = ::fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls between fork and exec.
    const int nothing = ::open("/dev/null", O_RDWR);
    ::dup2(nothing, 0);
    ::dup2(output >= 0 ? output : nothing, 1);
    ::dup2(nothing, 2);
    // The user id goes last, since giving up root first would forbid the group changes.
    if (dropPrivileges && (::setgroups(0, nullptr) != 0 || ::setgid(kUnprivilegedGroup) != 0 ||
                           ::setuid(kUnprivilegedUser) != 0)) {
      ::_exit(126);
    }
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  if (output >= 0) ::close(output);
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    Kill();
    Wait();
  }
}

void ChildProcess::Kill() {
  if (pid_ > 0) ::kill(pid_, SIGKILL);
}

ChildEnd ChildProcess::Wait() {
  ChildEnd end;
  if (pid_ <= 0) return end;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // The kernel may reuse a reaped pid, so a later Kill must not signal it.
  pid_ = -1;
  // Exit code 3 gives false and 3; SIGKILL gives true and -1; SIGSEGV gives false and -1.
  end.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  end.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return end;
}

}  // namespace dsvalcpy::testing_fault
