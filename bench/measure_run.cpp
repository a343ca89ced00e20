// Runs one command as a child process and reports, as one JSON object on standard output,
// what it cost: wall time, processor time (user and system) and peak resident memory, from
// the kernel's accounting of the child (getrusage). The benchmarks use it where hyperfine
// tells too little: peak memory of a stream copy, processor time of a run that waits.
//
//   measure_run COMMAND [ARGUMENT...]
//
// Exits with the command's exit status (1 when it could not be started or did not exit).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: measure_run COMMAND [ARGUMENT...]\n");
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child < 0) {
    std::perror("fork");
    return 1;
  }
  if (child == 0) {
    ::execvp(argv[1], argv + 1);
    std::perror(argv[1]);
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (::wait4(child, &status, 0, &usage) != child) {
    std::perror("wait4");
    return 1;
  }
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::printf(
      "{\"wall_s\": %.6f, \"user_s\": %.6f, \"system_s\": %.6f, \"max_rss_kib\": %ld, "
      "\"exit_status\": %d}\n",
      wall, seconds(usage.ru_utime), seconds(usage.ru_stime), usage.ru_maxrss, exitStatus);
  return exitStatus == 0 ? 0 : 1;
}
