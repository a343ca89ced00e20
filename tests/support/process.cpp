/*
 * Runs programs as child processes for tests and gathers what they leave behind. The Process
 * constructor prepares the words, environment and pipes, then forks and executes; Finish drains
 * the pipes and waits for the child. After that pid_ is -1 again, which turns a later Kill and the
 * destructor into no-ops. A setup that fails before the fork also leaves pid_ at -1, so callers
 * ask started(). UnprivilegedCopy puts a program where a child that gave up root can reach it, and
 * ReachableByAll checks the way there.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace dsvalcpy::testing_e2e {

std::vector<std::string> StartWords(const std::string& program,
                                    const std::vector<std::string>& arguments) {
  std::vector<std::string> words;
  const char* runner = std::getenv("DSVALCPY_TEST_RUNNER");
  if (runner != nullptr && *runner != '\0') {
    words.push_back(runner);
  }
  words.push_back(program);
  words.insert(words.end(), arguments.begin(), arguments.end());
  return words;
}

// Everything that allocates is done before the fork, since the child may not. envp and argv point
// into the strings of `settings` and `words`, so neither vector may grow once its pointers are
// taken.
Process::Process(const std::string& program, const std::vector<std::string>& arguments,
                 const std::map<std::string, std::string>& environment,
                 const ProcessOptions& options) {
  std::vector<std::string> settings;
  for (const auto& [name, value] : environment) settings.push_back(name + "=" + value);
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && environment.count(name) == 0) {
      settings.push_back(std::string(name) + "=" + value);
    }
  }
  std::vector<char*> envp;
  for (std::string& setting : settings) envp.push_back(setting.data());
  envp.push_back(nullptr);
  std::vector<std::string> words = StartWords(program, arguments);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  // Only root can change its groups and user; for anyone else those calls would fail and the child
  // would exit with 126.
  const bool dropPrivileges = options.asUnprivileged && ::geteuid() == 0;
  const bool collect = options.outputPath.empty();
  int outPipe[2] = {-1, -1};
  int errPipe[2] = {-1, -1};
  int outputFile = -1;
  if (collect) {
    // Close-on-exec keeps these descriptors out of the program; the copies that dup2 puts on 1 and
    // 2 do not carry the flag.
    if (::pipe2(outPipe, O_CLOEXEC) != 0) return;
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
      ::close(outPipe[0]);
      ::close(outPipe[1]);
      return;
    }
  } else {
    outputFile = ::open(options.outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (outputFile < 0) return;
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls between fork and exec.
    const int nothing = ::open("/dev/null", O_RDWR);
    ::dup2(nothing, 0);
    ::dup2(collect ? outPipe[1] : outputFile, 1);
    ::dup2(collect ? errPipe[1] : nothing, 2);
    if (collect && options.stdoutEnd == ProcessOptions::Stdout::kClosed) ::close(1);
    if (collect && options.stdoutEnd == ProcessOptions::Stdout::kPipeWithoutReader) {
      int gone[2] = {-1, -1};
      if (::pipe(gone) != 0) ::_exit(126);
      ::dup2(gone[1], 1);
      ::close(gone[0]);
      ::close(gone[1]);
    }
    // A broken pipe ends a program that does not guard against it, as it would under a
    // shell, whatever this test process does with the signal.
    ::signal(SIGPIPE, SIG_DFL);
    // Soft and hard limit are equal, so an ordinary user's program cannot raise it. An ignored
    // signal stays ignored across exec.
    if (options.fileSizeLimit != 0) {
      const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
      ::signal(SIGXFSZ, SIG_IGN);
    }
    // The user goes last: after setuid the process could no longer change its groups.
    if (dropPrivileges && (::setgroups(0, nullptr) != 0 || ::setgid(kUnprivilegedGroup) != 0 ||
                           ::setuid(kUnprivilegedUser) != 0)) {
      ::_exit(126);
    }
    // A program named without a folder is looked up on this process's PATH.
    ::execvpe(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  // The parent must drop its writing ends, or Finish would never see the end of either pipe.
  if (collect) {
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    out_ = outPipe[0];
    err_ = errPipe[0];
  } else {
    ::close(outputFile);
  }
}

Process::~Process() {
  if (pid_ > 0) {
    Kill();
    Finish();
  }
}

void Process::Kill() {
  if (pid_ > 0) ::kill(pid_, SIGKILL);
}

// Both pipes are polled together: draining one first could hang, with the child blocked on the
// other, full one. When output goes to a file, both descriptors are -1 and only the wait remains.
ProcessResult Process::Finish() {
  ProcessResult result;
  pollfd ends[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
  std::string* into[2] = {&result.out, &result.err};
  int open = (out_ >= 0) + (err_ >= 0);
  while (open > 0) {
    if (::poll(ends, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (ends[i].fd < 0 || ends[i].revents == 0) continue;
      char chunk[4096];
      const ssize_t n = ::read(ends[i].fd, chunk, sizeof chunk);
      if (n > 0) {
        into[i]->append(chunk, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(ends[i].fd);
        // poll skips a negative descriptor, so the finished pipe stays in the array.
        ends[i].fd = -1;
        --open;
      }
    }
  }
  out_ = err_ = -1;
  if (pid_ > 0) {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Exit code 3 gives status 3; SIGKILL gives -1 and killed; another signal gives -1 alone.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    pid_ = -1;
  }
  return result;
}

// Climbs from the parent folder to the root: for /tmp/a/b it checks /tmp/a, /tmp and /. A folder
// that cannot be examined counts as blocking.
bool ReachableByAll(const std::string& path, std::string& blockingFolder) {
  std::filesystem::path folder = std::filesystem::absolute(path).parent_path();
  for (;;) {
    struct stat status {};
    if (::stat(folder.c_str(), &status) != 0 || (status.st_mode & S_IXOTH) == 0) {
      blockingFolder = folder.string();
      return false;
    }
    if (folder == folder.root_path()) return true;
    folder = folder.parent_path();
  }
}

UnprivilegedCopy::UnprivilegedCopy(const std::string& program) {
  std::string pattern = std::filesystem::temp_directory_path() / "dsvalcpy-program.XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    problem_ = "no temporary folder for a copy of " + program;
    return;
  }
  // Set only once the folder exists, so the destructor removes nothing after a failed mkdtemp.
  // That call makes the folder for its owner alone, hence the chmod below.
  folder_ = pattern;
  path_ = folder_ + "/" + std::filesystem::path(program).filename().string();
  std::error_code error;
  std::filesystem::copy_file(program, path_, error);
  if (error || ::chmod(folder_.c_str(), 0755) != 0 || ::chmod(path_.c_str(), 0755) != 0) {
    problem_ = "cannot copy " + program + " to " + folder_;
    return;
  }
  std::string blocking;
  if (!ReachableByAll(path_, blocking)) {
    problem_ = "the unprivileged user cannot enter " + blocking + ", where the copy lies";
  }
}

UnprivilegedCopy::~UnprivilegedCopy() {
  std::error_code ignored;
  if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

ProcessResult RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                         const std::map<std::string, std::string>& environment) {
  Process process(program, arguments, environment);
  return process.Finish();
}

}  // namespace dsvalcpy::testing_e2e
