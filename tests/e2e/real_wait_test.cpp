// A run that waits on the real process clock: the destination is gone when the run's clear
// reaches it and comes back while the run waits.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "tests/support/e2e_support.h"

namespace dsvalcpy::testing_e2e {
namespace {

using Clock = std::chrono::steady_clock;

void Execute(sqlite3* database, const char* sql) {
  char* message = nullptr;
  ASSERT_EQ(sqlite3_exec(database, sql, nullptr, nullptr, &message), SQLITE_OK)
      << sql << ": " << (message ? message : "");
}

// Whether some thread of the process sleeps in the kernel's timer sleep: the run's busy wait
// for the write lock, or its wait between two attempts.
bool Sleeping(pid_t pid) {
  std::error_code error;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream wchan(task.path() / "wchan");
    std::string where;
    std::getline(wchan, where);
    if (where.find("nanosleep") != std::string::npos) return true;
  }
  return false;
}

// Whether the process holds the store file open.
bool HoldsFile(pid_t pid, const std::string& path) {
  std::error_code error;
  for (const auto& fd :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    if (std::filesystem::read_symlink(fd.path(), error) == path) return true;
  }
  return false;
}

// Whether the run waits for the store's write lock: it has the store open and sleeps at
// every one of several looks over 150 ms (the lock's busy wait sleeps nearly all the time;
// a sleep on the way there, as under valgrind, does not last).
bool WaitsForTheLock(pid_t pid, const std::string& path) {
  if (!HoldsFile(pid, path)) return false;
  for (int look = 0; look < 6; ++look) {
    if (!Sleeping(pid)) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  return true;
}

// Processor time the process has used so far, in clock ticks.
long ProcessorTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // Fields after the command's closing parenthesis: utime and stime are the 12th and 13th.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  for (int i = 1; i <= 13 && fields >> field; ++i) {
    if (i >= 12) ticks += std::stol(field);
  }
  return ticks;
}

TEST(RealWaitTest, ARunWaitsTwoSecondsOnTheRealClockWithoutHoldingTheProcessor) {
  TestStore store;
  store.Make({R"({"objects": [
      {"name": "O=Wait", "class": "Organization"},
      {"name": "CN=Src.O=Wait", "class": "User", "attributes": {"Title": ["Waited for"]}},
      {"name": "CN=Dst.O=Wait", "class": "User"}]})"});

  sqlite3* hider = nullptr;
  ASSERT_EQ(sqlite3_open(store.path().c_str(), &hider), SQLITE_OK);
  const std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(hider, sqlite3_close);
  sqlite3_busy_timeout(hider, 60000);
  // The destination is renamed away in a transaction that holds the write lock: the run's
  // reads still see it, and its clear queues for the lock.
  Execute(hider, "BEGIN IMMEDIATE");
  Execute(hider, "UPDATE objects SET value_key = 'away' WHERE value_key = 'dst.wait'");

  Process run(DSVALCPY_BINARY, {".Src.Wait", ".Dst.Wait", "Title"},
              {{"DSVALCPY_TREE", store.path()}});
  ASSERT_TRUE(run.started());
  const Clock::time_point limit = Clock::now() + std::chrono::seconds(60);
  const std::string storeFile = std::filesystem::canonical(store.path()).string();
  bool waits = false;
  while (!(waits = WaitsForTheLock(run.pid(), storeFile)) && Clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(waits) << "the run never queued for the write lock";

  // The clear now finds no destination and waits 2 seconds; the name comes back during
  // that wait, so the second attempt succeeds.
  Execute(hider, "COMMIT");
  const Clock::time_point committed = Clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const long ticksBefore = ProcessorTicks(run.pid());
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  const long ticksDuring = ProcessorTicks(run.pid()) - ticksBefore;
  Execute(hider, "UPDATE objects SET value_key = 'dst.wait' WHERE value_key = 'away'");

  const ProcessResult result = run.Finish();
  const double seconds = std::chrono::duration<double>(Clock::now() - committed).count();
  EXPECT_EQ(result.out, "Success! Synchronized: .Src.Wait \"Title\" -> .Dst.Wait\n");
  EXPECT_EQ(result.status, 0);
  // One wait of 2 seconds from the first refused attempt; a second wait would end past 4.
  EXPECT_GE(seconds, 2.0);
  EXPECT_LT(seconds, 3.9);
  // Over 0.7 s of the wait, a run that spun would use about 0.7 s of processor time.
  EXPECT_LE(ticksDuring * 1000 / sysconf(_SC_CLK_TCK), 50) << "ms of processor time";

  store::TreeContent content = store.Content();
  const store::ContentObject* destination = FindObject(content, "CN=Dst.O=Wait");
  ASSERT_NE(destination, nullptr);
  ASSERT_EQ(destination->attributes.size(), 1u);
  EXPECT_EQ(destination->attributes[0].values.at(0).bytes, "Waited for");
}

}  // namespace
}  // namespace dsvalcpy::testing_e2e
