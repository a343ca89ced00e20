/*
 * Rebuilds, from a recorded list of operations, the folder trees that a power cut could leave. The
 * constructor finds for each operation the sync that makes it durable; At chooses which operations
 * of a prefix survive and passes that choice to Replay as a predicate, and Replay applies them in
 * order to the tree from before the run. File numbers, not paths, tie writes and syncs to
 * contents, so data follows a file through its renames. Durability is worked out once, so the
 * recorded operations must not change while the object is in use.
 */
#include "tests/crash/crash_states.h"

#include <map>
#include <set>

namespace dsvalcpy::testing_crash {
namespace {

// Only a sync of the folder holding the name makes these durable; the changes of ChangesData need
// a sync of the file itself.
bool ChangesAName(Effect effect) {
  return effect == Effect::kCreate || effect == Effect::kMakeFolder || effect == Effect::kRename ||
         effect == Effect::kRemove;
}

bool ChangesData(Effect effect) { return effect == Effect::kWrite || effect == Effect::kResize; }

// Whether the folder a path lies in is there: the top folder always is.
bool FolderThere(const std::set<std::string>& folders, const std::string& path) {
  // Walks up through every ancestor: for "a/b/c" it needs "a/b" and then "a", and stops at the
  // empty top. One lost ancestor hides all below it.
  for (std::string folder = FolderOf(path); !folder.empty(); folder = FolderOf(folder)) {
    if (folders.count(folder) == 0) return false;
  }
  return true;
}

}  // namespace

CrashStates::CrashStates(const DurableEffects& effects) : effects_(effects) {
  const std::vector<Operation>& operations = effects.operations();
  // The number of operations stands for "no sync": a cut is at most that number, so Durable is
  // false at every cut.
  durableAt_.assign(operations.size(), operations.size());
  for (std::size_t i = 0; i < operations.size(); ++i) {
    const Operation& operation = operations[i];
    if (!ChangesAName(operation.effect) && !ChangesData(operation.effect)) {
      durableAt_[i] = i;
      continue;
    }
    for (std::size_t j = i + 1; j < operations.size(); ++j) {
      const Operation& sync = operations[j];
      // A file sync does not cover the file's name: bytes written and synced without a later
      // folder sync are durable, yet their new file may be missing.
      const bool covers =
          ChangesAName(operation.effect)
              ? sync.effect == Effect::kSyncFolder && sync.folder == operation.folder
              : sync.effect == Effect::kSyncFile && sync.file == operation.file;
      if (covers) {
        // The first covering sync decides. A write at index 3 synced at index 5 is lost at cut 5,
        // where the sync has not run, and durable from cut 6.
        durableAt_[i] = j;
        break;
      }
    }
  }
}

std::optional<std::size_t> CrashStates::LastUnsynced(std::size_t cut, Effect effect) const {
  // The index is unsigned, so i runs one ahead of the operation looked at and the loop can end at
  // zero.
  for (std::size_t i = cut; i > 0; --i) {
    if (effects_.operations()[i - 1].effect == effect && !Durable(i - 1, cut)) return i - 1;
  }
  return std::nullopt;
}

FileTree CrashStates::Replay(std::size_t cut, const std::function<bool(std::size_t)>& kept,
                             const std::optional<Tear>& tear) const {
  std::map<std::string, int> names = effects_.filesBefore();
  std::set<std::string> folders = effects_.before().folders;
  std::map<int, std::string> contents;
  // Contents are keyed by number and names point to them. A write kept for a file whose create was
  // dropped fills a content that no name reaches, and so stays out of the tree.
  for (const auto& [path, file] : names) contents[file] = effects_.before().files.at(path);

  const std::vector<Operation>& operations = effects_.operations();
  for (std::size_t i = 0; i < cut; ++i) {
    if (!kept(i)) continue;
    const Operation& operation = operations[i];
    const std::string path = Join(operation.folder, operation.name);
    switch (operation.effect) {
      case Effect::kCreate:
        names[path] = operation.file;
        contents[operation.file];
        break;
      case Effect::kMakeFolder:
        folders.insert(path);
        break;
      case Effect::kWrite: {
        std::string& bytes = contents[operation.file];
        const std::size_t length =
            tear && tear->operation == i ? tear->kept : operation.bytes.size();
        const std::size_t end = operation.offset + length;
        // A write past the end leaves a gap of zeros: 4 bytes at offset 10 of an empty file give
        // 14 bytes, the first 10 zero. A torn write grows the file only to its kept length.
        if (bytes.size() < end) bytes.resize(end, '\0');
        bytes.replace(operation.offset, length, operation.bytes, 0, length);
        break;
      }
      case Effect::kResize:
        contents[operation.file].resize(operation.offset, '\0');
        break;
      case Effect::kRename: {
        // A rename whose file never got its name (its create was lost) finds nothing.
        const auto from = names.find(path);
        if (from == names.end()) break;
        const int file = from->second;
        names.erase(from);
        // An existing target is replaced, as its name now points to the moved file's number.
        names[Join(operation.folder, operation.to)] = file;
        break;
      }
      case Effect::kRemove:
        // The operation does not say whether the name was a file or a folder, so both are tried;
        // erasing an absent one does nothing.
        names.erase(path);
        folders.erase(path);
        break;
      case Effect::kSyncFile:
      case Effect::kSyncFolder:
      case Effect::kResult:
        break;
    }
  }

  FileTree tree;
  for (const std::string& folder : folders) {
    if (FolderThere(folders, folder)) tree.folders.insert(folder);
  }
  for (const auto& [path, file] : names) {
    // Files in a folder that did not survive are dropped with it.
    if (FolderThere(tree.folders, path)) tree.files[path] = contents[file];
  }
  return tree;
}

FileTree CrashStates::Killed(std::size_t cut) const {
  return Replay(
      cut, [](std::size_t) { return true; }, std::nullopt);
}

std::vector<CrashState> CrashStates::At(std::size_t cut) const {
  const std::vector<Operation>& operations = effects_.operations();
  bool afterResult = false;
  for (std::size_t i = 0; i < cut; ++i)
    afterResult = afterResult || operations[i].effect == Effect::kResult;
  std::vector<CrashState> states;
  auto add = [&](const char* kind, FileTree tree) {
    states.push_back({kind, cut, afterResult, std::move(tree)});
  };
  auto all = [](std::size_t) { return true; };

  add("synced", Replay(
                    cut, [&](std::size_t i) { return Durable(i, cut); }, std::nullopt));
  add("killed", Replay(cut, all, std::nullopt));
  if (const std::optional<std::size_t> rename = LastUnsynced(cut, Effect::kRename)) {
    // The folder's later changes of names go with it: they reach the disk in order.
    const std::string& folder = operations[*rename].folder;
    // Writes are kept even after the lost rename: a temporary file renamed over its target is then
    // found under its old name with its full bytes, beside the target's old content.
    add("rename lost", Replay(
                           cut,
                           [&](std::size_t i) {
                             return i < *rename || !ChangesAName(operations[i].effect) ||
                                    operations[i].folder != folder;
                           },
                           std::nullopt));
  }
  if (const std::optional<std::size_t> write = LastUnsynced(cut, Effect::kWrite)) {
    const Operation& torn = operations[*write];
    const std::uint64_t end = torn.offset + torn.bytes.size();
    // An 8192-byte write at offset 0 is torn at 7680 and at 4096. Taking end - 1 makes a write
    // that ends on a boundary lose its last block. When no boundary lies inside the write, that
    // state is skipped.
    for (const std::uint64_t boundary : {512u, 4096u}) {
      // The last boundary inside the write: what lies before it reached the disk.
      const std::uint64_t at = (end - 1) / boundary * boundary;
      if (torn.bytes.empty() || at <= torn.offset) continue;
      add(boundary == 512 ? "torn at 512" : "torn at 4096",
          Replay(cut, all, Tear{*write, static_cast<std::size_t>(at - torn.offset)}));
    }
  }
  // An unsynced write may thus leave a file with its new name or size but with old bytes, zeros or
  // nothing in it.
  add("names in order", Replay(
                            cut,
                            [&](std::size_t i) {
                              return ChangesAName(operations[i].effect) ||
                                     operations[i].effect == Effect::kResize || Durable(i, cut);
                            },
                            std::nullopt));
  return states;
}

}  // namespace dsvalcpy::testing_crash
