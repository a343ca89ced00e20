// The process start of the command: closed standard descriptors reopened onto /dev/null,
// and SIGPIPE ignored. Each case runs in a child process of its own, so that this test
// process keeps its descriptors and signal dispositions.

#include "platform/process_start.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>

namespace dsvalcpy::platform {
namespace {

// What descriptor `fd` names, or "" when it is closed.
std::string Target(int fd) {
  char link[64];
  char target[PATH_MAX] = {};
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t length = ::readlink(link, target, sizeof target - 1);
  return length < 0 ? std::string() : std::string(target, static_cast<std::size_t>(length));
}

// Runs PrepareProcess in a child whose descriptors in `closed` are closed first; the
// child's exit status is the number of the first check that failed, 0 when all held.
int ChildStatus(std::initializer_list<int> closed) {
  const pid_t child = ::fork();
  if (child == 0) {
    for (int fd : closed) ::close(fd);
    const std::string before1 = Target(1);
    if (!PrepareProcess()) ::_exit(10);
    for (int fd : closed) {
      if (Target(fd) != "/dev/null") ::_exit(11);
      if ((::fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDWR) ::_exit(12);
    }
    // A descriptor that was open is left as it was.
    if (std::find(closed.begin(), closed.end(), 1) == closed.end() && Target(1) != before1) {
      ::_exit(13);
    }
    // The next file opened takes a number above the standard three.
    const int next = ::open("/dev/zero", O_RDONLY);
    if (next <= 2) ::_exit(14);
    struct sigaction action {};
    if (::sigaction(SIGPIPE, nullptr, &action) != 0 || action.sa_handler != SIG_IGN) ::_exit(15);
    // A write to a pipe without reader fails instead of ending the process.
    int ends[2];
    if (::pipe(ends) != 0) ::_exit(16);
    ::close(ends[0]);
    if (::write(ends[1], "x", 1) != -1 || errno != EPIPE) ::_exit(17);
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(ProcessStartTest, ClosedStandardDescriptorsGoToDevNullAndBrokenPipesAreErrors) {
  const std::initializer_list<int> cases[] = {{}, {0}, {1}, {2}, {1, 2}, {0, 1, 2}, {0, 2}};
  for (const auto& closed : cases) {
    std::string label;
    for (int fd : closed) label += std::to_string(fd) + " ";
    SCOPED_TRACE("closed: " + label);
    EXPECT_EQ(ChildStatus(closed), 0);
  }
}

}  // namespace
}  // namespace dsvalcpy::platform
