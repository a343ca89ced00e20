// Eight processes at once, each running fifty synchronizations against one store over
// objects that the others read and write too. Every run must succeed (a run that waits for
// the write lock waits, it does not fail), the database must stay sound, and each
// destination must end with exactly its one source's values: runs of the same pair may
// interleave, but each run's last modify carries every value of the source.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/fault/fault_support.h"
#include "tests/support/e2e_support.h"

namespace dsvalcpy::testing_fault {
namespace {

using testing_e2e::ProcessResult;
using testing_e2e::TestStore;

constexpr int kProcesses = 8;
constexpr int kRunsEach = 50;

// Each object is a source of one attribute and a destination of another, but no pair of
// the table writes an attribute that another pair reads, so each destination has one
// source to end up equal to.
struct Pair {
  const char* source;       // as typed
  const char* destination;  // as typed
  const char* attribute;
  const char* sourceDn;
  const char* destinationDn;
};
constexpr Pair kPairs[] = {
    {".S1.Load", ".D1.Load", "Title", "CN=S1.O=Load", "CN=D1.O=Load"},
    {".S2.Load", ".D2.Load", "Title", "CN=S2.O=Load", "CN=D2.O=Load"},
    {"S1.Load", "D2.Load", "Description", "CN=S1.O=Load", "CN=D2.O=Load"},
    {".CN=S2.O=Load", ".D1.Load", "Description", "CN=S2.O=Load", "CN=D1.O=Load"},
    {".D1.Load", ".S2.Load", "Telephone Number", "CN=D1.O=Load", "CN=S2.O=Load"},
};

constexpr const char* kTree = R"({"objects": [
  {"name": "O=Load", "class": "Organization"},
  {"name": "CN=S1.O=Load", "class": "User", "attributes": {
     "Title": ["s1 title 1", "s1 title 2", "s1 title 3", "s1 title 4", "s1 title 5", "s1 title 6"],
     "Description": ["s1 one", "s1 two", "s1 three", "s1 four"]}},
  {"name": "CN=S2.O=Load", "class": "User", "attributes": {
     "Title": ["s2 title 1", "s2 title 2", "s2 title 3", "s2 title 4", "s2 title 5", "s2 title 6"],
     "Description": ["s2 one", "s2 two", "s2 three", "s2 four"],
     "Telephone Number": ["+1 555 0001"]}},
  {"name": "CN=D1.O=Load", "class": "User", "attributes": {
     "Title": ["d1 old"], "Description": ["d1 old"],
     "Telephone Number": ["+1 555 0101", "+1 555 0102", "+1 555 0103"]}},
  {"name": "CN=D2.O=Load", "class": "User", "attributes": {
     "Title": ["d2 old 1", "d2 old 2"], "Description": ["d2 old"]}}]})";

std::vector<std::string> Sorted(const std::vector<store::ContentValue>& values) {
  std::vector<std::string> texts;
  for (const store::ContentValue& value : values) texts.push_back(value.bytes);
  std::sort(texts.begin(), texts.end());
  return texts;
}

TEST(Load, ConcurrentRunsOverOverlappingObjectsAllSucceedAndLeaveEachDestinationItsSource) {
  TestStore store;
  store.Make({kTree});
  const store::TreeContent before = store.Content();

  // Each process records what went wrong; the checks run once all have ended.
  std::vector<std::vector<std::string>> problems(kProcesses);
  std::vector<int> done(kProcesses, 0);
  std::vector<std::thread> processes;
  for (int p = 0; p < kProcesses; ++p) {
    processes.emplace_back([&, p] {
      std::mt19937 random(1000u + static_cast<unsigned>(p));
      std::uniform_int_distribution<std::size_t> pick(0, std::size(kPairs) - 1);
      for (int run = 0; run < kRunsEach; ++run) {
        const Pair& pair = kPairs[pick(random)];
        const ProcessResult result =
            store.Dsvalcpy({pair.source, pair.destination, pair.attribute});
        const std::string expected = std::string("Success! Synchronized: ") + pair.source + " \"" +
                                     pair.attribute + "\" -> " + pair.destination + "\n";
        if (result.status != 0 || result.out != expected) {
          problems[p].push_back("status " + std::to_string(result.status) + ", out: " + result.out +
                                ", err: " + result.err);
        }
        ++done[p];
      }
    });
  }
  for (std::thread& process : processes) process.join();

  for (int p = 0; p < kProcesses; ++p) {
    EXPECT_EQ(done[p], kRunsEach);
    for (const std::string& problem : problems[p])
      ADD_FAILURE() << "process " << p << ": " << problem;
  }
  EXPECT_EQ(IntegrityCheck(store.path()), "ok");
  const store::TreeContent after = store.Content();
  for (const Pair& pair : kPairs) {
    EXPECT_EQ(Sorted(ValuesOf(after, pair.destinationDn, pair.attribute)),
              Sorted(ValuesOf(before, pair.sourceDn, pair.attribute)))
        << pair.destinationDn << " " << pair.attribute;
    // Sources keep what they held.
    EXPECT_EQ(ValuesOf(after, pair.sourceDn, pair.attribute),
              ValuesOf(before, pair.sourceDn, pair.attribute));
  }
}

}  // namespace
}  // namespace dsvalcpy::testing_fault
