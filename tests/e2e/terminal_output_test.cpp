// The built dsvalcpy with its standard output on a terminal, which hands each line on the
// moment it is written: the line leaves only after the run's last step has made its changes
// durable. The terminal's output is suspended, so the run's write of its line blocks; while
// it is blocked, the store is looked at.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/posix_file_system.h"
#include "store/store.h"
#include "store/store_admin.h"
#include "tests/support/e2e_support.h"

namespace dsvalcpy::testing_e2e {
namespace {

using Clock = std::chrono::steady_clock;

// A pseudo-terminal: the test holds both ends; the run gets the terminal end as its
// standard output. Output processing is off, so that the bytes arrive as the run wrote them.
class Terminal {
 public:
  Terminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    const char* name = ::ptsname(master_);
    if (name == nullptr) return;
    terminal_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios settings{};
    if (terminal_ < 0 || ::tcgetattr(terminal_, &settings) != 0) return;
    settings.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    if (::tcsetattr(terminal_, TCSANOW, &settings) != 0) return;
    ready_ = true;
  }
  ~Terminal() {
    if (terminal_ >= 0) ::close(terminal_);
    if (master_ >= 0) ::close(master_);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool ready() const { return ready_; }
  int end() const { return terminal_; }
  // Suspends and resumes the terminal's output, as the ^S and ^Q keys do.
  bool Suspend() const { return ::tcflow(terminal_, TCOOFF) == 0; }
  bool Resume() const { return ::tcflow(terminal_, TCOON) == 0; }
  // Everything written to the terminal so far.
  std::string Drain() const {
    std::string bytes;
    const int flags = ::fcntl(master_, F_GETFL);
    ::fcntl(master_, F_SETFL, flags | O_NONBLOCK);
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(master_, chunk, sizeof chunk)) > 0) bytes.append(chunk, n);
    ::fcntl(master_, F_SETFL, flags);
    return bytes;
  }

 private:
  int master_ = -1;
  int terminal_ = -1;
  bool ready_ = false;
};

// Starts `program` with standard output on `terminal`, standard input and error on
// /dev/null, and only `settings` (and the sanitizers' settings) in its environment.
pid_t StartOnTerminal(const std::string& program, const std::vector<std::string>& arguments,
                      std::vector<std::string> settings, int terminal) {
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) settings.push_back(std::string(name) + "=" + value);
  }
  std::vector<std::string> words = StartWords(program, arguments);
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& setting : settings) envp.push_back(setting.data());
  envp.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int nothing = ::open("/dev/null", O_RDWR);
    ::dup2(nothing, 0);
    ::dup2(terminal, 1);
    ::dup2(nothing, 2);
    ::signal(SIGPIPE, SIG_DFL);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  return pid;
}

// Whether the process is inside a write to its standard output.
bool WritingToStandardOutput(pid_t pid) {
  std::ifstream call("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  std::string descriptor;
  call >> number >> descriptor;
  return number == SYS_write && descriptor == "0x1";
}

// The names in the store's stream folder of the markers of streams not yet written.
std::vector<std::string> UnwrittenMarkers(const std::string& storePath) {
  std::vector<std::string> markers;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(storePath + ".streams", error)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".unwritten")) markers.push_back(name);
  }
  return markers;
}

// The run copies an empty login script over one that holds bytes: the destination's stream
// is only emptied, never written, so it becomes the stream's content at the run's last step,
// the sync at the release of its context, which comes before the line. While the line is
// held up on the terminal, the stream has already been made current.
TEST(TerminalOutputTest, TheLineLeavesForATerminalOnlyAfterTheChangesAreDurable) {
  TestStore store;
  store.Make({R"({"objects": [
      {"name": "O=T", "class": "Organization"},
      {"name": "CN=Src.O=T", "class": "User",
       "attributes": {"Login Script": [{"stream": {"base64": ""}}]}},
      {"name": "CN=Dst.O=T", "class": "User",
       "attributes": {"Login Script": [{"stream": {"base64": "b2xkIHNjcmlwdA0K"}}]}}]})"});
  if (!std::filesystem::exists("/proc/self/syscall")) {
    GTEST_SKIP() << "this kernel shows no process's system call (/proc/PID/syscall)";
  }
  Terminal terminal;
  ASSERT_TRUE(terminal.ready()) << "no pseudo-terminal: " << std::strerror(errno);
  ASSERT_TRUE(terminal.Suspend());

  const pid_t run = StartOnTerminal(DSVALCPY_BINARY, {".Src.O=T", ".Dst.O=T", "Login Script"},
                                    {"DSVALCPY_TREE=" + store.path()}, terminal.end());
  ASSERT_GT(run, 0);
  // A run left behind by a failed assertion is ended and waited for.
  struct Reaper {
    pid_t pid;
    bool ended = false;
    ~Reaper() {
      if (ended) return;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  } reaper{run};
  bool& ended = reaper.ended;
  const Clock::time_point limit = Clock::now() + std::chrono::seconds(60);
  bool writing = false;
  int status = 0;
  while (!(writing = WritingToStandardOutput(run)) && Clock::now() < limit) {
    if (::waitpid(run, &status, WNOHANG) == run) {
      ended = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(writing) << (ended ? "the run ended without waiting for the terminal"
                                 : "the run never wrote to the terminal");

  // The write of the line waits for the terminal: the run's changes are on disk by now.
  EXPECT_EQ(UnwrittenMarkers(store.path()), std::vector<std::string>{});
  {
    platform::posix::PosixFileSystem files;
    std::unique_ptr<store::Store> reader;
    ASSERT_EQ(store::Store::Open(files, store.path(), reader), 0);
    std::string bytes = "unread";
    EXPECT_EQ(store::StoreAdmin(*reader).GetStream(".Dst.O=T", "Login Script", bytes), 0);
    EXPECT_EQ(bytes, "");
  }

  ASSERT_TRUE(terminal.Resume());
  if (!ended) {
    ASSERT_EQ(::waitpid(run, &status, 0), run);
    ended = true;
  }
  EXPECT_EQ(terminal.Drain(), "Success! Synchronized: .Src.O=T \"Login Script\" -> .Dst.O=T\n");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace dsvalcpy::testing_e2e
