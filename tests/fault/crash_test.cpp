// Runs killed with SIGKILL at random moments: while the destination is cleared, while values
// are added one modify at a time, while a large stream is read or written. Whatever moment
// the kill hits, the store must open, pass its integrity check and hold no stream file that
// no stream owns; the destination must hold its old values or some prefix of the source's
// (never a value that is not one of them, never one in part, never none), or a stream not
// written yet; and a fresh run must then complete the synchronization.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "client/syntax_ids.h"
#include "store/store_admin.h"
#include "store/store_location.h"
#include "tests/fault/fault_support.h"
#include "tests/support/e2e_support.h"
#include "tests/support/process.h"

namespace dsvalcpy::testing_fault {
namespace {

using store::ContentValue;
using testing_e2e::TestStore;

constexpr int kKillsEach = 30;  // two scenarios: at least 50 kills in all
constexpr int kAttemptsEach = 400;

struct Scenario {
  const char* name;
  std::vector<std::string> arguments;  // source, destination, attribute as typed
  std::string attribute;               // as the schema spells it
  // Made when the test runs: the large stream's tree file takes a good part of a second to
  // make, which every test of this program would otherwise spend at its start.
  std::string (*treeFile)();
};

std::string ValueList(int count, const std::string& prefix) {
  std::string list;
  for (int i = 1; i <= count; ++i) {
    if (!list.empty()) list += ", ";
    list += "\"" + prefix + " " + std::to_string(i) + "\"";
  }
  return list;
}

// A stream of `size` seeded random bytes, base64 in a tree file.
std::string RandomBase64(std::size_t size, unsigned seed) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::mt19937 random(seed);
  std::string text;
  // Whole groups of three bytes: four characters each, no padding.
  for (std::size_t i = 0; i < size / 3 * 4; ++i) text += kAlphabet[random() % 64];
  return text;
}

std::string ManyValuesTree() {
  return R"({"objects": [{"name": "O=Crash", "class": "Organization"}, )"
         R"({"name": "CN=Src.O=Crash", "class": "User", "attributes": {"Title": [)" +
         ValueList(150, "source title") +
         R"(]}}, {"name": "CN=Dst.O=Crash", "class": "User", "attributes": {"Title": [)" +
         ValueList(3, "old title") + "]}}]}";
}

std::string LargeStreamTree() {
  return R"({"objects": [{"name": "O=Crash", "class": "Organization"}, )"
         R"({"name": "CN=Src.O=Crash", "class": "User", "attributes": )"
         R"({"Login Script": [{"stream": {"base64": ")" +
         RandomBase64(6 << 20, 7) +
         R"("}}]}}, {"name": "CN=Dst.O=Crash", "class": "User", "attributes": )"
         R"({"Login Script": [{"stream": {"base64": ")" +
         RandomBase64(1 << 20, 8) + R"("}}]}}]})";
}

Scenario ManyValues() {
  return {"many values", {".Src.Crash", ".Dst.Crash", "title"}, "Title", ManyValuesTree};
}

Scenario LargeStream() {
  return {
      "large stream", {"Src.Crash", "Dst.Crash", "Login Script"}, "Login Script", LargeStreamTree};
}

bool IsPrefixOf(const std::vector<ContentValue>& part, const std::vector<ContentValue>& whole) {
  return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// The destination's values after a kill: the old ones, or a prefix of the source's. For a
// stream the one value's bytes are the stream's: old, or any prefix of the source's bytes
// (the stream is written front to back; a kill may stop the write part way).
// Returns which it was ("old", "cleared", "part", "whole"), for the test's summary.
std::string ExpectOldOrPrefix(const std::vector<ContentValue>& now,
                              const std::vector<ContentValue>& old,
                              const std::vector<ContentValue>& source, bool stream, int kill) {
  if (now == old) return "old";
  if (now.empty()) return "cleared";
  if (now == source) return "whole";
  if (!stream) {
    EXPECT_TRUE(IsPrefixOf(now, source)) << "kill " << kill << ": " << now.size() << " values";
    return "part";
  }
  EXPECT_EQ(now.size(), 1u) << "kill " << kill;
  EXPECT_EQ(now[0].kind, ContentValue::Kind::kStream) << "kill " << kill;
  const std::string& bytes = now[0].bytes;
  EXPECT_TRUE(bytes.size() <= source[0].bytes.size() &&
              source[0].bytes.compare(0, bytes.size(), bytes) == 0)
      << "kill " << kill << ": a stream of " << bytes.size() << " bytes that is no prefix";
  return "part";
}

// Every file in the stream folder belongs to a stream of the store, and every stream has
// its file (it is made before the stream is committed). A run killed between adding a
// stream and writing it leaves the stream's marker of not yet written beside its file.
void ExpectStreamFilesMatchStreams(const std::string& storePath, int kill) {
  std::set<std::string> owned;
  sqlite3* database = nullptr;
  ASSERT_EQ(sqlite3_open_v2(storePath.c_str(), &database, SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(database, "SELECT id FROM streams", -1, &statement, nullptr),
            SQLITE_OK);
  while (sqlite3_step(statement) == SQLITE_ROW) {
    owned.insert(std::to_string(sqlite3_column_int64(statement, 0)));
  }
  sqlite3_finalize(statement);
  sqlite3_close(database);
  std::set<std::string> files;
  const std::string marker = ".unwritten";
  for (const auto& entry : std::filesystem::directory_iterator(store::StreamFolderOf(storePath))) {
    std::string name = entry.path().filename().string();
    if (name.size() > marker.size() && name.ends_with(marker)) {
      name.resize(name.size() - marker.size());
      EXPECT_EQ(owned.count(name), 1u) << "kill " << kill << ": a marker of no stream, " << name;
      continue;
    }
    files.insert(name);
  }
  EXPECT_EQ(files, owned) << "kill " << kill << ": stream files and streams differ";
}

// Whether the destination's stream was added and not yet written, as a run killed between
// its add and its write leaves it: the stream holds no content anybody gave it, and dstree
// refuses to copy it out or dump it rather than pass its empty file off as content.
bool DestinationNotWrittenYet(const std::string& storePath, const std::string& attribute) {
  platform::posix::PosixFileSystem files;
  std::unique_ptr<store::Store> opened;
  EXPECT_EQ(store::Store::Open(files, storePath, opened), 0);
  std::string bytes;
  return opened != nullptr && store::StoreAdmin(*opened).GetStream(
                                  ".Dst.Crash", attribute, bytes) == store::kStreamUnwritten;
}

// The values of one object, dumped on its own.
std::vector<ContentValue> ObjectValues(const std::string& storePath, const std::string& object,
                                       const std::string& attribute) {
  platform::posix::PosixFileSystem files;
  std::unique_ptr<store::Store> opened;
  EXPECT_EQ(store::Store::Open(files, storePath, opened), 0);
  store::TreeContent content;
  std::string problem;
  if (opened == nullptr) return {};
  EXPECT_EQ(store::StoreAdmin(*opened).Dump(object, content, problem), 0) << problem;
  return ValuesOf(content, content.objects.empty() ? "" : content.objects[0].name, attribute);
}

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

class Crash : public ::testing::TestWithParam<Scenario> {};

TEST_P(Crash, KilledRunsLeaveASoundStoreAndAFreshRunCompletes) {
  platform::posix::PosixFileSystem files;
  const Scenario& scenario = GetParam();
  TestStore store;
  store.Make({scenario.treeFile()});
  const store::TreeContent before = store.Content();
  const std::vector<ContentValue> source = ValuesOf(before, "CN=Src.O=Crash", scenario.attribute);
  const std::vector<ContentValue> old = ValuesOf(before, "CN=Dst.O=Crash", scenario.attribute);
  const bool stream = scenario.attribute == "Login Script";
  const std::map<std::string, std::string> environment{{"DSVALCPY_TREE", store.path()}};

  // How long a whole run takes here sets the range the kill moments are drawn from; it
  // bounds nothing.
  const auto start = std::chrono::steady_clock::now();
  {
    testing_e2e::Process whole(DSVALCPY_BINARY, scenario.arguments, environment);
    ASSERT_EQ(whole.Finish().status, 0);
  }
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  // Each killed run starts from the old destination, so that the kill moments, drawn from
  // the span of a whole run, fall on every phase of it: before the clear, between the
  // adds, in the stream copy.
  auto restoreOld = [&] {
    std::unique_ptr<store::Store> opened;
    ASSERT_EQ(store::Store::Open(files, store.path(), opened), 0);
    ASSERT_EQ(opened->Modify(".Dst.Crash",
                             {{directory::kChangeRemoveAttribute, scenario.attribute, 0, {}}}),
              0);
    if (stream) {
      ASSERT_EQ(
          store::StoreAdmin(*opened).PutStream(".Dst.Crash", scenario.attribute, old[0].bytes), 0);
    } else {
      for (const ContentValue& value : old) {
        ASSERT_EQ(opened->Modify(".Dst.Crash", {{directory::kChangeAddValue, scenario.attribute,
                                                 client::kSyntaxCaseIgnoreString, value.bytes}}),
                  0);
      }
    }
  };

  std::mt19937 random(42);
  // The moments are drawn from up to a tenth past that span. A run that ends before its kill
  // shrinks the range by a tenth: on a machine whose load eases after the first run, the runs
  // get quicker than that run was, and most kills would come after them.
  long range = span.count() * 11 / 10;
  int kills = 0;
  int attempts = 0;
  std::map<std::string, int> seen;
  for (; attempts < kAttemptsEach && kills < kKillsEach; ++attempts) {
    restoreOld();
    if (HasFatalFailure()) return;
    testing_e2e::Process run(DSVALCPY_BINARY, scenario.arguments, environment);
    ASSERT_TRUE(run.started());
    std::this_thread::sleep_for(
        std::chrono::microseconds(std::uniform_int_distribution<long>(0, range)(random)));
    run.Kill();
    const testing_e2e::ProcessResult end = run.Finish();
    if (!end.killed) {
      ASSERT_EQ(end.status, 0) << "a run that was not killed failed";
      range = std::max(range * 9 / 10, 1L);
      continue;
    }
    ++kills;
    {
      std::unique_ptr<store::Store> opened;
      ASSERT_EQ(store::Store::Open(files, store.path(), opened), 0) << "kill " << kills;
    }
    ASSERT_EQ(IntegrityCheck(store.path()), "ok") << "kill " << kills;
    ExpectStreamFilesMatchStreams(store.path(), kills);
    if (stream && DestinationNotWrittenYet(store.path(), scenario.attribute)) {
      EXPECT_EQ(ObjectValues(store.path(), ".Src.Crash", scenario.attribute), source);
      ++seen["not written yet"];
      continue;
    }
    const store::TreeContent now = store.Content();
    EXPECT_EQ(ValuesOf(now, "CN=Src.O=Crash", scenario.attribute), source);
    ++seen[ExpectOldOrPrefix(ValuesOf(now, "CN=Dst.O=Crash", scenario.attribute), old, source,
                             stream, kills)];
    if (HasFatalFailure()) return;
  }
  std::cout << scenario.name << ": " << kills << " kills in " << attempts << " runs; destination";
  for (const auto& [state, count] : seen) std::cout << " " << state << " " << count;
  std::cout << "\n";
  EXPECT_EQ(kills, kKillsEach) << "too few runs were still going when their kill came";
  // A run's clear goes with its first add: no kill leaves the destination without values.
  EXPECT_EQ(seen.count("cleared"), 0u) << "a killed run left the destination cleared";

  const testing_e2e::ProcessResult fresh = store.Dsvalcpy(scenario.arguments);
  EXPECT_EQ(fresh.status, 0);
  EXPECT_EQ(fresh.out, "Success! Synchronized: " + scenario.arguments[0] + " \"" +
                           scenario.attribute + "\" -> " + scenario.arguments[1] + "\n");
  EXPECT_EQ(ValuesOf(store.Content(), "CN=Dst.O=Crash", scenario.attribute), source);
  EXPECT_EQ(IntegrityCheck(store.path()), "ok");
}

INSTANTIATE_TEST_SUITE_P(Runs, Crash, ::testing::Values(ManyValues(), LargeStream()),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             if (c == ' ') c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace dsvalcpy::testing_fault
