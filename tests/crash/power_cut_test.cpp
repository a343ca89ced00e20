// Power cuts explored: each scenario's run is recorded, every durable effect it asked for
// through the file-system seam and through SQLite's VFS, and every state a power cut
// during it can leave, by the model that crash_states.h writes down, is written out and
// checked (see Explore in crash_explorer.h for the rules). A kill keeps everything the
// process wrote; a power cut only what was synced, so these states are the ones the
// SIGKILL tests of the fault suite never reach.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dstree/base64.h"
#include "platform/posix/posix_file_system.h"
#include "tests/crash/crash_explorer.h"
#include "tests/crash/crash_states.h"
#include "tests/crash/durable_effects.h"
#include "tests/crash/in_process_commands.h"
#include "tests/support/temp_folder.h"

namespace dsvalcpy::testing_crash {
namespace {

// The folders of one test: the store a run is recorded in, the one each state is written
// to, and the input files, outside both.
class Folders {
 public:
  Folders() : top_(Canonical(temp_.path())) {
    for (const char* name : {"run", "state", "input"}) {
      std::filesystem::create_directory(top_ + "/" + name);
      ::chmod((top_ + "/" + name).c_str(), 0700);
    }
  }
  std::string run() const { return top_ + "/run"; }
  std::string state() const { return top_ + "/state"; }
  std::string input(const std::string& name) const { return top_ + "/input/" + name; }

 private:
  testing_store::TempFolder temp_;
  std::string top_;
};

void WriteInput(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadInput(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& byte : bytes) byte = static_cast<char>(random() & 0xff);
  return bytes;
}

// A store made by dstree in `folder` from the tree files given as text, as it is on disk.
FileTree MakeStore(const Folders& folders, const std::vector<std::string>& treeFiles) {
  platform::posix::PosixFileSystem files;
  const std::string store = folders.run() + "/" + kStoreFile;
  WriteFileTree(folders.run(), {});
  const Outcome made = RunDstreeCommand({"init"}, store, files, {});
  EXPECT_EQ(made.status, 0) << made.err;
  for (std::size_t i = 0; i < treeFiles.size(); ++i) {
    const std::string file = folders.input("tree" + std::to_string(i) + ".json");
    WriteInput(file, treeFiles[i]);
    const Outcome loaded = RunDstreeCommand({"load", file}, store, files, {});
    EXPECT_EQ(loaded.status, 0) << loaded.err;
  }
  return ReadFileTree(folders.run());
}

std::string StreamValue(const std::string& bytes) {
  return R"([{"stream": {"base64": ")" + dstree::EncodeBase64(bytes) + R"("}}])";
}

std::string CopyTree(const std::string& sourceValues, const std::string& destinationValues,
                     const std::string& attribute) {
  return R"({"objects": [{"name": "O=Crash", "class": "Organization"}, )"
         R"({"name": "CN=Src.O=Crash", "class": "User", "attributes": {"Surname": ["Src"], ")" +
         attribute + R"(": )" + sourceValues +
         R"(}}, {"name": "CN=Dst.O=Crash", "class": "User", "attributes": {"Surname": ["Dst"], ")" +
         attribute + R"(": )" + destinationValues + "}}]}";
}

Scenario ThreeValues(const Folders& folders) {
  return {"three values",
          MakeStore(folders, {CopyTree(R"(["Engineer", "Team Lead", "Mentor"])",
                                       R"(["Trainee", "Intern"])", "Title")}),
          Scenario::Command::kDsvalcpy,
          {".Src.Crash", ".Dst.Crash", "title"},
          "CN=Dst.O=Crash",
          "Title"};
}

Scenario LoginScript(const Folders& folders) {
  return {"200 KiB login script",
          MakeStore(folders, {CopyTree(StreamValue(RandomBytes(200 << 10, 1)),
                                       StreamValue(RandomBytes(3000, 2)), "Login Script")}),
          Scenario::Command::kDsvalcpy,
          {"Src.Crash", "Dst.Crash", "Login Script"},
          "CN=Dst.O=Crash",
          "Login Script"};
}

// The copy of the login script over what an earlier copy left when it was killed with its
// new stream added and its staged file written, but not yet made current: the stream's
// empty file with its marker beside it, and the staged file.
Scenario LoginScriptOverKilledRun(const Folders& folders) {
  Scenario scenario = LoginScript(folders);
  const Recording earlier = Record(scenario, folders.run());
  const std::vector<Operation>& operations = earlier.effects->operations();
  std::size_t cut = 0;
  for (std::size_t i = 0; i < operations.size() && cut == 0; ++i) {
    const auto name = earlier.effects->firstNames().find(operations[i].file);
    if (operations[i].effect == Effect::kWrite && !operations[i].bytes.empty() &&
        name != earlier.effects->firstNames().end() && name->second.ends_with(".new")) {
      cut = i + 1;
    }
  }
  EXPECT_NE(cut, 0u) << "the earlier copy wrote no staged file";
  scenario.name = "200 KiB login script over a killed run's staged file and marker";
  scenario.before = CrashStates(*earlier.effects).Killed(cut);
  std::size_t staged = 0;
  std::size_t markers = 0;
  for (const auto& [path, bytes] : scenario.before.files) {
    staged += path.ends_with(".new") ? 1 : 0;
    markers += path.ends_with(".unwritten") ? 1 : 0;
  }
  EXPECT_EQ(staged, 1u);
  EXPECT_EQ(markers, 1u);
  return scenario;
}

std::string SampleTree() { return ReadInput(DSVALCPY_SAMPLE_TREE); }

// The sample tree with every login script replaced, one added (Velder's) and Velder's title
// changed: replaced streams, a new one, and a value.
Scenario LoadReplace(const Folders& folders) {
  nlohmann::json tree = nlohmann::json::parse(SampleTree());
  unsigned seed = 10;
  for (nlohmann::json& object : tree["objects"]) {
    if (!object.contains("attributes")) continue;
    nlohmann::json& attributes = object["attributes"];
    if (object["name"] == "CN=Velder.OU=OU.O=O") {
      attributes["Title"] = {"Engineer"};
      attributes["Login Script"] = nlohmann::json::array();
    }
    if (attributes.contains("Login Script")) {
      attributes["Login Script"] = nlohmann::json::parse(StreamValue(RandomBytes(20000, ++seed)));
    }
  }
  const std::string replacement = folders.input("replacement.json");
  WriteInput(replacement, tree.dump(2));
  return {"dstree load --replace of the sample tree",
          MakeStore(folders, {SampleTree()}),
          Scenario::Command::kDstree,
          {"load", "--replace", replacement},
          "",
          ""};
}

Scenario StreamPut(const Folders& folders) {
  const std::string script = folders.input("script.bin");
  WriteInput(script, RandomBytes(100 << 10, 20));
  return {"dstree stream put",
          MakeStore(folders, {SampleTree()}),
          Scenario::Command::kDstree,
          {"stream", "put", "Glimmerby", "Login Script", script},
          "",
          ""};
}

using ScenarioMaker = Scenario (*)(const Folders&);

struct Case {
  const char* name;
  ScenarioMaker make;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class PowerCut : public ::testing::TestWithParam<Case> {};

TEST_P(PowerCut, EveryStateOfTheRunIsSoundAndTheNextRunCompletesIt) {
  const Folders folders;
  const Scenario scenario = GetParam().make(folders);
  if (HasFailure()) return;
  const auto start = std::chrono::steady_clock::now();
  const Recording recording = Record(scenario, folders.run());
  ASSERT_EQ(recording.outcome.status, 0) << recording.outcome.out << recording.outcome.err;
  Exploration exploration = Explore(scenario, recording, folders.state());
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);

  std::ostringstream summary;
  summary << scenario.name << ": " << exploration.operations << " operations, "
          << exploration.states << " states, " << exploration.distinct << " distinct, checked in "
          << seconds.count() << " s; the destination";
  for (const auto& [label, count] : exploration.destination) {
    summary << " " << label << " " << count;
  }
  summary << "\n";
  std::cout << summary.str();
  // The test command prints these lines after the suite: each scenario's test runs in a
  // process of its own, so each adds its line to the one file.
  if (const char* path = std::getenv("DSVALCPY_POWER_CUT_SUMMARY"); path != nullptr && *path) {
    std::ofstream(path, std::ios::app) << summary.str();
  }
  std::string found;
  for (const std::string& violation : exploration.violations) found += "\n  " + violation;
  std::string operations;
  for (std::size_t i = 0; i < recording.effects->operations().size(); ++i) {
    operations +=
        "\n  " + Describe(recording.effects->operations(), i, recording.effects->firstNames());
  }
  EXPECT_TRUE(exploration.violations.empty())
      << scenario.name << ":" << found << "\nThe run's operations:" << operations;
  // An explorer that built no state before the change or none after it would pass for
  // nothing.
  EXPECT_GT(exploration.destination["old"], 0u);
  EXPECT_GT(exploration.destination["new"], 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, PowerCut,
    ::testing::Values(Case{"ThreeValues", &ThreeValues}, Case{"LoginScript", &LoginScript},
                      Case{"LoginScriptOverKilledRun", &LoginScriptOverKilledRun},
                      Case{"LoadReplace", &LoadReplace}, Case{"StreamPut", &StreamPut}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Without this the explorer could be silent and pass for a sound store: a recorded run with
// one of its syncs taken out must leave a state that breaks a rule.
struct MissingSync {
  const char* name;
  ScenarioMaker make;
  const char* file;      // how the synced file's first name ends; its last sync is dropped
  const char* reported;  // what a violation then says
};

void PrintTo(const MissingSync& c, std::ostream* out) { *out << c.name; }

class AMissingSync : public ::testing::TestWithParam<MissingSync> {};

TEST_P(AMissingSync, LeavesAStateTheExplorerReports) {
  const MissingSync& c = GetParam();
  const Folders folders;
  const Scenario scenario = c.make(folders);
  Recording recording = Record(scenario, folders.run());
  ASSERT_EQ(recording.outcome.status, 0);
  const std::vector<Operation>& operations = recording.effects->operations();
  std::optional<std::size_t> sync;
  for (std::size_t i = 0; i < operations.size(); ++i) {
    const auto name = recording.effects->firstNames().find(operations[i].file);
    if (operations[i].effect == Effect::kSyncFile &&
        name != recording.effects->firstNames().end() && name->second.ends_with(c.file)) {
      sync = i;
    }
  }
  ASSERT_TRUE(sync.has_value()) << "the run synced no file named *" << c.file;
  const std::string dropped = Describe(operations, *sync, recording.effects->firstNames());
  recording.effects->Drop(*sync);

  const Exploration exploration = Explore(scenario, recording, folders.state());
  std::string found;
  for (const std::string& violation : exploration.violations) found += "\n  " + violation;
  EXPECT_NE(found.find(c.reported), std::string::npos)
      << "without " << dropped << " the explorer reports:" << found;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, AMissingSync,
    ::testing::Values(
        // The staged bytes never reach the disk, their name does: an empty stream, unmarked.
        MissingSync{"StagedFilesSync", &LoginScript, ".new",
                    "that are neither its old content nor the new"},
        // The commits never reach the disk before the line does.
        MissingSync{"LogsLastSync", &ThreeValues, "-wal",
                    "the result had left the process, and the store holds what it held before "
                    "the run"}),
    [](const ::testing::TestParamInfo<MissingSync>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dsvalcpy::testing_crash
