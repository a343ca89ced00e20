/*
 * Checks what a store holds after a power cut at each point of a command's run. Record runs the
 * command once on real files, logging its effects, and keeps its outcome and the folder it leaves.
 * Explore has a Judge learn the old and new content from the folders before and after, then passes
 * each distinct crash state to CheckState, which classifies it, runs the command again and
 * classifies the result. They all write to one folder, so a state must be read in full before the
 * next is laid down.
 */
#include "tests/crash/crash_explorer.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "client/tree_client_library.h"
#include "platform/posix/posix_file_system.h"
#include "store/store.h"
#include "store/store_admin.h"
#include "store/store_location.h"
#include "store/store_opener.h"
#include "store/stream_folder.h"
#include "tests/crash/effect_recording_file_system.h"
#include "tests/crash/effect_recording_vfs.h"
#include "tests/support/content_values.h"

namespace dsvalcpy::testing_crash {
namespace {

using store::ContentValue;
using store::TreeContent;

// Violations past this number are counted but not described: 15 of them give 12 descriptions and a
// line saying "3 more".
constexpr std::size_t kViolationsShown = 12;

// The recorded run and the run after a crash both come through here, so their outcomes can be
// compared directly. Only the recorded run needs to know when its result leaves; the other passes
// an empty function.
Outcome RunCommand(const Scenario& scenario, const std::string& storePath,
                   platform::FileSystem& files, const std::function<void()>& resultLeaves) {
  if (scenario.command == Scenario::Command::kDsvalcpy) {
    return RunDsvalcpy(scenario.arguments, storePath, files, resultLeaves);
  }
  return RunDstreeCommand(scenario.arguments, storePath, files, resultLeaves);
}

// One row of a query on the store's database, or nothing. Opened for writing, as any
// store's user opens it, so that a log left beside it is read whatever its state.
std::optional<std::string> QueryOne(const std::string& storePath, const std::string& sql,
                                    const std::vector<std::string>& parameters,
                                    std::string& problem) {
  sqlite3* database = nullptr;
  std::optional<std::string> answer;
  if (sqlite3_open_v2(storePath.c_str(), &database, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    problem = "SQLite cannot open the store";
    // SQLite may hand out a connection even when the open fails, and it has to be closed all the
    // same; closing null does nothing.
    sqlite3_close(database);
    return answer;
  }
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(database, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    problem = std::string("SQLite cannot ask: ") + sqlite3_errmsg(database);
  } else {
    for (std::size_t i = 0; i < parameters.size(); ++i) {
      // SQLite counts parameters from 1. SQLITE_TRANSIENT makes it copy the text, so the binding
      // does not depend on how long the string lives.
      sqlite3_bind_text(statement, static_cast<int>(i + 1), parameters[i].c_str(), -1,
                        SQLITE_TRANSIENT);
    }
    std::string lines;
    bool any = false;
    int result = SQLITE_ROW;
    // The first column of each row is joined with "; ", so rows a and b give "a; b". A NULL counts
    // as a row with empty text: group_concat over an empty table gives an empty answer, not a
    // missing one.
    while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(statement, 0);
      if (any) lines += "; ";
      lines += text != nullptr ? reinterpret_cast<const char*>(text) : "";
      any = true;
    }
    // Rows read before a failure are dropped and only the problem is given. A query that finds no
    // rows leaves the answer and the problem both empty, and that is how callers tell "none" from
    // "failed".
    if (result != SQLITE_DONE) {
      problem = std::string("SQLite failed: ") + sqlite3_errmsg(database);
    } else if (any) {
      answer = lines;
    }
  }
  // The statement goes first, because sqlite3_close refuses to close a connection that still has
  // one. Finalizing null, after a failed prepare, does nothing.
  sqlite3_finalize(statement);
  sqlite3_close(database);
  return answer;
}

std::string IntegrityOf(const std::string& storePath) {
  std::string problem;
  const std::optional<std::string> answer =
      QueryOne(storePath, "PRAGMA integrity_check", {}, problem);
  // SQLite answers "ok" for a sound database and callers compare with that word, so a problem text
  // returned in its place counts as a failed check too.
  return answer ? *answer : problem;
}

// The store's content as the store's own code reads it, every stream whole, or why it
// cannot be read.
struct Dump {
  bool ok = false;
  TreeContent content;
  std::string problem;
};

Dump ContentOf(const std::string& storePath) {
  // Declared before the store that is opened on it, so it is destroyed after the store.
  platform::posix::PosixFileSystem files;
  Dump dump;
  std::unique_ptr<store::Store> store;
  const directory::ResultCode code = store::Store::Open(files, storePath, store);
  if (code != directory::kSuccess) {
    dump.problem = "the store cannot be opened: " + std::to_string(code);
    return dump;
  }
  std::string problem;
  if (store::StoreAdmin(*store).Dump(std::nullopt, dump.content, problem) != directory::kSuccess) {
    dump.problem = "the store cannot be read: " + problem;
    return dump;
  }
  dump.ok = true;
  return dump;
}

// Whether dstree dumps the whole store: its own code opens it and reads every value and
// stream. Empty when it does, else what it said.
std::string DstreeDumpProblem(const std::string& storePath) {
  platform::posix::PosixFileSystem files;
  const Outcome outcome = RunDstreeCommand({"dump"}, storePath, files, {});
  // Status 0 is not enough: anything printed to the error output counts as a problem as well.
  if (outcome.status == 0 && outcome.err.empty()) return "";
  return "dstree dump fails (status " + std::to_string(outcome.status) + "): " + outcome.err;
}

using testing_support::ValuesOf;

// Works on its own copy, so the caller's content stays whole. If the object or the attribute is
// not there, the content comes back unchanged.
TreeContent Without(TreeContent content, const std::string& object, const std::string& attribute) {
  for (store::ContentObject& held : content.objects) {
    if (held.name != object) continue;
    std::erase_if(held.attributes,
                  [&](const store::ContentAttribute& values) { return values.name == attribute; });
  }
  return content;
}

// The path of the marker beside the destination's stream that says it was added and not
// yet written, or nothing when the destination has no stream.
std::optional<std::string> MarkerOf(const std::string& storePath, const std::string& object,
                                    const std::string& attribute, std::string& problem) {
  const std::optional<std::string> id =
      QueryOne(storePath,
               "SELECT s.id FROM streams s JOIN objects o ON o.id = s.object_id "
               "JOIN attribute_schema a ON a.id = s.attribute_id "
               "WHERE o.distinguished_name = ?1 AND a.name = ?2",
               {object, attribute}, problem);
  // Both a destination without a stream and a failed query end here, so the caller has to look at
  // `problem` to tell them apart.
  if (!id) return std::nullopt;
  return store::StreamFolderOf(storePath) + "/" + *id + ".unwritten";
}

// What the stream folder holds that no finished run leaves: staged files, markers, files
// that no stream owns. Empty when there is nothing.
std::string Leftovers(const std::string& storePath) {
  const std::string folder = store::StreamFolderOf(storePath);
  if (!std::filesystem::exists(folder)) return "";
  std::string problem;
  // All the ids come back in one row, separated by blanks.
  const std::optional<std::string> ids =
      QueryOne(storePath, "SELECT group_concat(id, ' ') FROM streams", {}, problem);
  if (!problem.empty()) return problem;
  std::set<std::string> owned;
  if (ids) {
    std::size_t start = 0;
    while (start < ids->size()) {
      // For "3 12" the first blank is at 1 and gives "3"; from 2 there is no further blank, so the
      // end of the text, 4, is used and gives "12". The next start, 5, ends the loop.
      const std::size_t blank = std::min(ids->find(' ', start), ids->size());
      owned.insert(ids->substr(start, blank - start));
      start = blank + 1;
    }
  }
  std::string found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (owned.count(name) == 1) {
      // A stream whose file is found is struck off, so the ids still in `owned` after this loop
      // are streams without a file.
      owned.erase(name);
      continue;
    }
    found += (found.empty() ? "" : ", ") + name;
  }
  for (const std::string& missing : owned) {
    found += (found.empty() ? "" : ", ") + ("no file for stream " + missing);
  }
  return found;
}

std::string Shown(const std::vector<ContentValue>& values) {
  std::string shown = "[";
  for (const ContentValue& value : values) {
    // Anything longer than the opening bracket means that a value is already there and a comma is
    // due.
    if (shown.size() > 1) shown += ", ";
    if (value.kind == ContentValue::Kind::kStream) {
      shown += "a stream of " + std::to_string(value.bytes.size()) + " bytes";
    } else {
      shown += "\"" + value.bytes + "\"";
    }
  }
  return shown + "]";
}

// The store's content for the rules, and whether the destination's stream is one added and
// not yet written. Such a stream has no content that the store's code reads (dstree refuses
// it), so its marker is taken away for the reading and its empty file read: the folder is
// to be written anew after this.
struct Reading {
  Dump dump;
  bool unwritten = false;
};

Reading ReadStore(const Scenario& scenario, const std::string& storePath) {
  Reading reading;
  if (scenario.command == Scenario::Command::kDsvalcpy) {
    const std::optional<std::string> marker =
        MarkerOf(storePath, scenario.destination, scenario.attribute, reading.dump.problem);
    if (!reading.dump.problem.empty()) return reading;
    // remove returns true only when it deleted something, so this one call both finds the marker
    // and takes it away. It changes the folder: a caller that still needs the state as it was must
    // write it again.
    reading.unwritten = marker && std::filesystem::remove(*marker);
  }
  reading.dump = ContentOf(storePath);
  return reading;
}

// Whether dstree's refusal to dump is the one it owes a destination not yet written.
bool RefusesOnlyTheUnwritten(const std::string& problem, const Scenario& scenario,
                             const Reading& reading) {
  // Both the marker and the destination's name in the message are needed, so a refusal over any
  // other object's stream remains a problem.
  return reading.unwritten && problem.find("of \"" + scenario.destination +
                                           "\" is not written yet") != std::string::npos;
}

// What a store's content may be, from the scenario and the stores before and after the
// recorded run.
class Judge {
 public:
  Judge(const Scenario& scenario, const FileTree& before, const FileTree& after,
        const std::string& folder)
      : scenario_(scenario) {
    const std::string storePath = folder + "/" + kStoreFile;
    WriteFileTree(folder, before);
    // The dump has to be tried before ReadStore, which removes the marker and with it the refusal
    // that is judged below.
    std::string dumped = DstreeDumpProblem(storePath);
    old_ = ReadStore(scenario, storePath);
    EXPECT_TRUE(dumped.empty() || RefusesOnlyTheUnwritten(dumped, scenario, old_))
        << scenario.name << ", the store before the run: " << dumped;
    EXPECT_TRUE(old_.dump.ok) << scenario.name
                              << ", the store before the run: " << old_.dump.problem;
    WriteFileTree(folder, after);
    dumped = DstreeDumpProblem(storePath);
    EXPECT_EQ(dumped, "") << scenario.name << ", the store after the run";
    new_ = ReadStore(scenario, storePath);
    EXPECT_TRUE(new_.dump.ok) << scenario.name
                              << ", the store after the run: " << new_.dump.problem;
    EXPECT_FALSE(new_.unwritten) << scenario.name << ": the run leaves its stream unwritten";
    if (IsCopy()) {
      oldValues_ = ValuesOf(old_.dump.content, scenario.destination, scenario.attribute);
      newValues_ = ValuesOf(new_.dump.content, scenario.destination, scenario.attribute);
      // The kind of the new values decides how a copy is judged: a stream through ClassifyStream,
      // other values as a list that may arrive one by one.
      stream_ = !newValues_.empty() && newValues_[0].kind == ContentValue::Kind::kStream;
      EXPECT_FALSE(newValues_.empty()) << scenario.name << ": the source holds no values";
    }
    // With equal contents "old" and "new" could not be told apart. Classify tries "old" first, so
    // states that must be "new" would be reported wrongly.
    EXPECT_NE(old_.dump.content, new_.dump.content) << scenario.name << ": the run changes nothing";
  }

  // What the store holds by the rules ("old", "new", ...); a problem when it holds what no
  // rule allows.
  std::string Classify(const Reading& reading, std::string& problem) const {
    const TreeContent& content = reading.dump.content;
    // A command other than the copy gets no state in between: it has taken effect as a whole or
    // not at all.
    if (!IsCopy()) {
      if (content == old_.dump.content) return "old";
      if (content == new_.dump.content) return "new";
      problem = "the store holds neither its content before the run nor the run's";
      return "";
    }
    // With the destination's attribute taken out of both, the rest must equal the old content. A
    // copy may be half done in that attribute but nowhere else.
    const TreeContent rest = Without(content, scenario_.destination, scenario_.attribute);
    if (rest != Without(old_.dump.content, scenario_.destination, scenario_.attribute)) {
      problem = "the store changed beyond the destination's " + scenario_.attribute;
      return "";
    }
    const std::vector<ContentValue> values =
        ValuesOf(content, scenario_.destination, scenario_.attribute);
    if (stream_) return ClassifyStream(values, reading.unwritten, problem);
    if (values == oldValues_) return "old";
    if (values == newValues_) return "new";
    // The clear goes with the first add: never none of the values.
    if (!values.empty() && values.size() < newValues_.size() &&
        std::equal(values.begin(), values.end(), newValues_.begin())) {
      // The values must be the first of the new ones, in order: of A, B and C the store may hold
      // A, or A and B, but not B alone or A and C. All three were taken as "new" above.
      return "some of the new";
    }
    problem = "the destination holds " + Shown(values) + ": neither its old values " +
              Shown(oldValues_) + " nor some of the new " + Shown(newValues_) + " in order";
    return "";
  }

 private:
  bool IsCopy() const { return scenario_.command == Scenario::Command::kDsvalcpy; }

  std::string ClassifyStream(const std::vector<ContentValue>& values, bool unwritten,
                             std::string& problem) const {
    // The marker counts along with the bytes, because an unwritten stream is read as an empty file
    // and would otherwise pass for one that was written empty.
    if (values == oldValues_ && unwritten == old_.unwritten) return "old";
    // One value with its marker is the step between the add and the write. A destination that was
    // already like this before the run has been taken as "old" above.
    if (values.size() == 1 && unwritten) return "new, not yet written";
    if (values == newValues_ && !unwritten) return "new";
    if (values.empty()) {
      problem = "the destination holds no stream";
      return "";
    }
    const std::string& bytes = values[0].bytes;
    const std::string& wanted = newValues_[0].bytes;
    problem = "the destination's stream holds " + std::to_string(bytes.size()) +
              " bytes, unmarked, that are neither its old content nor the new " +
              std::to_string(wanted.size()) + " bytes";
    // Says so when the stream holds just the start of the new content, as a write cut short would
    // leave it. An unmarked empty stream counts too, since nothing is a prefix of everything.
    if (bytes.size() < wanted.size() && wanted.compare(0, bytes.size(), bytes) == 0) {
      problem += " (a prefix of the new)";
    }
    return "";
  }

  // A reference, so the scenario must outlive the Judge.
  const Scenario& scenario_;
  Reading old_;
  Reading new_;
  std::vector<ContentValue> oldValues_;
  std::vector<ContentValue> newValues_;
  bool stream_ = false;
};

// The problem of one state, or nothing; what the store held by the rules in `label`.
std::string CheckState(const Scenario& scenario, const Recording& recording, const Judge& judge,
                       const CrashState& state, const std::string& folder, std::string& label) {
  const std::string storePath = folder + "/" + kStoreFile;
  WriteFileTree(folder, state.tree);
  platform::posix::PosixFileSystem files;
  {
    // The client lives in a block of its own, so it is gone before SQLite and dstree open the same
    // store.
    client::TreeClientLibrary client(store::StoreOpener({storePath, {}, {}}, files));
    const directory::ResultCode code = client.NWCallsInit(nullptr, nullptr);
    if (code != directory::kSuccess) {
      return "dsvalcpy cannot open the store: NWCallsInit returned " + std::to_string(code);
    }
  }
  const std::string integrity = IntegrityOf(storePath);
  if (integrity != "ok") return "the integrity check says: " + integrity;
  // Taken before ReadStore for the same reason as in the Judge: the marker must still be there for
  // dstree to refuse.
  const std::string dumped = DstreeDumpProblem(storePath);
  const Reading reading = ReadStore(scenario, storePath);
  if (!dumped.empty() && !RefusesOnlyTheUnwritten(dumped, scenario, reading)) return dumped;
  if (!reading.dump.ok) return reading.dump.problem;
  std::string problem;
  label = judge.Classify(reading, problem);
  if (!problem.empty()) return problem;
  // Once the result is out, the user has been told that the run is done, so the old content or a
  // step on the way is a loss, though either is allowed before that.
  if (state.afterResult && label != "new") {
    return "the result had left the process, and the store holds what it held " +
           std::string(label == "old" ? "before the run" : "on the way (" + label + ")");
  }

  // The next run starts from the state as the power cut left it.
  if (reading.unwritten) WriteFileTree(folder, state.tree);
  const Outcome again = RunCommand(scenario, storePath, files, {});
  // The repeated run must match the recorded one in status and output, from whichever state it
  // started.
  if (again != recording.outcome) {
    return "the next run ends with status " + std::to_string(again.status) + " and prints \"" +
           again.out + again.err + "\"";
  }
  const Reading after = ReadStore(scenario, storePath);
  if (!after.dump.ok) return "after the next run, " + after.dump.problem;
  // `problem` is still empty here, since an earlier one has already returned.
  const std::string afterLabel = judge.Classify(after, problem);
  if (!problem.empty()) return "after the next run, " + problem;
  if (afterLabel != "new") return "after the next run, the store holds " + afterLabel;
  const std::string afterIntegrity = IntegrityOf(storePath);
  if (afterIntegrity != "ok") {
    return "after the next run, the integrity check says: " + afterIntegrity;
  }
  // Files staged by the interrupted run must be gone by now. A marker still on the destination's
  // stream does not get this far: ReadStore took it away, and the label was then something other
  // than "new".
  const std::string leftovers = Leftovers(storePath);
  if (!leftovers.empty()) return "the next run leaves in the stream folder: " + leftovers;
  return "";
}

}  // namespace

// Falls back to the folder as given when it cannot be resolved, for example because it does not
// exist. The overload with an error code is used so that this does not throw.
std::string Canonical(const std::string& folder) {
  std::error_code error;
  const std::filesystem::path canonical = std::filesystem::canonical(folder, error);
  return error ? folder : canonical.string();
}

Recording Record(const Scenario& scenario, const std::string& folder) {
  WriteFileTree(folder, scenario.before);
  Recording recording;
  recording.effects = std::make_unique<DurableEffects>(folder, scenario.before);
  // `files` works through `posix` and reports to the effects, so both are made before it.
  platform::posix::PosixFileSystem posix;
  EffectRecordingFileSystem files(posix, *recording.effects);
  {
    // The recording VFS exists for the run alone and is gone before the folder is read below.
    const EffectRecordingVfs vfs(*recording.effects);
    EXPECT_TRUE(vfs.registered()) << "the recording VFS could not be registered";
    // Marks in the log where the result leaves the process, so that effects before and after that
    // moment can be told apart.
    const std::function<void()> resultLeaves = [&recording] { recording.effects->Result(); };
    recording.outcome = RunCommand(scenario, folder + "/" + kStoreFile, files, resultLeaves);
  }
  recording.after = ReadFileTree(folder);
  return recording;
}

Exploration Explore(const Scenario& scenario, const Recording& recording,
                    const std::string& folder) {
  Exploration exploration;
  const Judge judge(scenario, recording.effects->before(), recording.after, folder);
  const CrashStates states(*recording.effects);
  exploration.operations = recording.effects->operations().size();
  // The key has the flag beside the digest because the same files can be right before the result
  // leaves and wrong after it. Such a pair is checked twice, while an exact repeat is skipped.
  std::set<std::pair<std::uint64_t, bool>> checked;
  std::size_t violations = 0;
  for (std::size_t cut = 0; cut < states.Cuts(); ++cut) {
    for (const CrashState& state : states.At(cut)) {
      ++exploration.states;
      if (!checked.insert({DigestOf(state.tree), state.afterResult}).second) continue;
      ++exploration.distinct;
      std::string label;
      const std::string problem = CheckState(scenario, recording, judge, state, folder, label);
      if (problem.empty()) {
        ++exploration.destination[label];
        continue;
      }
      // Counting goes on past the limit, because the closing line needs the full number.
      if (++violations > kViolationsShown) continue;
      // Cut 0 lies before the first operation and cut n after operation n - 1, hence the index
      // below.
      const std::string where = cut == 0
                                    ? std::string("before the first operation")
                                    : "after " + Describe(recording.effects->operations(), cut - 1,
                                                          recording.effects->firstNames());
      exploration.violations.push_back("\"" + state.kind + "\" state " + where + ": " + problem);
    }
  }
  if (violations > kViolationsShown) {
    exploration.violations.push_back("... " + std::to_string(violations - kViolationsShown) +
                                     " more states break a rule");
  }
  return exploration;
}

}  // namespace dsvalcpy::testing_crash
