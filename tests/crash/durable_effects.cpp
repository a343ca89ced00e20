/*
 * Records what a run asks of the disk as a list of operations, and reads, writes, digests and
 * describes the folder trees those operations act on. Paths are relative to the top folder, which
 * is itself the empty string. Each file gets a number when it is first known, and writes, resizes
 * and file syncs refer to that number, while names_ follows which file holds which name as the run
 * goes on. Recording only appends to the list and updates this bookkeeping; the disk is touched by
 * ReadFileTree and WriteFileTree alone.
 */
#include "tests/crash/durable_effects.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <utility>

namespace dsvalcpy::testing_crash {
namespace {

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string ShownName(const std::map<int, std::string>& firstNames, int file) {
  const auto found = firstNames.find(file);
  return found == firstNames.end() ? "file " + std::to_string(file) : found->second;
}

}  // namespace

// "a/b/c" gives "a/b", and "tree.db" gives the empty string for the top folder. Join puts the
// results of FolderOf and NameOf back together into the same path.
std::string FolderOf(const std::string& relative) {
  const std::size_t slash = relative.rfind('/');
  return slash == std::string::npos ? "" : relative.substr(0, slash);
}

std::string NameOf(const std::string& relative) {
  const std::size_t slash = relative.rfind('/');
  return slash == std::string::npos ? relative : relative.substr(slash + 1);
}

std::string Join(const std::string& folder, const std::string& name) {
  // Without this case a name in the top folder would become "/tree.db" and match no key in the
  // maps.
  return folder.empty() ? name : folder + "/" + name;
}

FileTree ReadFileTree(const std::string& folder) {
  FileTree tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string relative = std::filesystem::relative(entry.path(), folder).string();
    if (entry.is_directory()) {
      tree.folders.insert(relative);
    } else if (!relative.ends_with("-shm")) {
      tree.files[relative] = ReadBytes(entry.path());
    }
  }
  return tree;
}

// The folder must exist already: it is emptied but not made. Whatever it held before is deleted.
void WriteFileTree(const std::string& folder, const FileTree& tree) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    std::filesystem::remove_all(entry.path());
  }
  // Folders come before files because opening a stream does not create the folders on its path.
  // The mode is set explicitly, so the umask has no say in it.
  for (const std::string& made : tree.folders) {
    const std::string path = folder + "/" + made;
    std::filesystem::create_directories(path);
    ::chmod(path.c_str(), 0700);
  }
  for (const auto& [relative, bytes] : tree.files) {
    const std::string path = folder + "/" + relative;
    {
      // The inner block closes the stream, so the bytes are handed over before the mode is
      // changed.
      std::ofstream file(path, std::ios::binary | std::ios::trunc);
      file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    ::chmod(path.c_str(), 0600);
  }
}

std::uint64_t DigestOf(const FileTree& tree) {
  // FNV-1a over every name and content, each with its length so that no two trees run
  // together into the same bytes.
  std::uint64_t digest = 14695981039346656037ULL;
  // "ab" then "c" is mixed as "2:ab1:c", and "a" then "bc" as "1:a2:bc".
  auto mix = [&digest](std::string_view bytes) {
    const std::string length = std::to_string(bytes.size()) + ":";
    for (const std::string_view part : {std::string_view(length), bytes}) {
      for (const char c : part) {
        // Without the cast, bytes from 0x80 up would be sign-extended where char is signed, and
        // the digest would differ between platforms.
        digest ^= static_cast<unsigned char>(c);
        digest *= 1099511628211ULL;
      }
    }
  };
  // The leading letter tells a folder from a file of the same name. Order counts too, as each step
  // depends on the digest so far.
  for (const std::string& folder : tree.folders) mix("d" + folder);
  for (const auto& [name, bytes] : tree.files) {
    mix("f" + name);
    mix(bytes);
  }
  return digest;
}

// Numbers are shown from 1, so a cut of n falls just after the line "#n". A line reads, for
// example, "#3 sqlite: write tree.db @4096 512 bytes".
std::string Describe(const std::vector<Operation>& operations, std::size_t index,
                     const std::map<int, std::string>& firstNames) {
  const Operation& operation = operations[index];
  std::string line = "#" + std::to_string(index + 1) + " ";
  switch (operation.asker) {
    case Asker::kFileSystem:
      line += "file system: ";
      break;
    case Asker::kSqlite:
      line += "sqlite: ";
      break;
    case Asker::kRun:
      line += "run: ";
      break;
  }
  // This is the name the file had first, so a file keeps one label in all its writes and syncs
  // even after a rename.
  const std::string file = ShownName(firstNames, operation.file);
  switch (operation.effect) {
    case Effect::kCreate:
      return line + "create " + Join(operation.folder, operation.name);
    case Effect::kMakeFolder:
      return line + "make folder " + Join(operation.folder, operation.name);
    case Effect::kWrite:
      return line + "write " + file + " @" + std::to_string(operation.offset) + " " +
             std::to_string(operation.bytes.size()) + " bytes";
    case Effect::kResize:
      return line + "resize " + file + " to " + std::to_string(operation.offset);
    case Effect::kRename:
      return line + "rename " + Join(operation.folder, operation.name) + " to " + operation.to;
    case Effect::kRemove:
      return line + "remove " + Join(operation.folder, operation.name);
    case Effect::kSyncFile:
      return line + "sync " + file;
    case Effect::kSyncFolder:
      return line + "sync folder " + (operation.folder.empty() ? "." : operation.folder);
    case Effect::kResult:
      break;
  }
  return line + "the result leaves the process";
}

DurableEffects::DurableEffects(std::string top, const FileTree& before)
    : top_(std::move(top)), before_(before) {
  // Numbers the files that exist before the run. filesBefore_ keeps this starting point for the
  // replay, while names_ starts as a copy and changes with the run.
  for (const auto& [path, bytes] : before.files) {
    filesBefore_[path] = nextFile_;
    firstNames_[nextFile_] = path;
    ++nextFile_;
  }
  names_ = filesBefore_;
}

std::optional<std::string> DurableEffects::Inside(std::string_view absolute) const {
  std::string path(absolute);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // The top folder gives an empty string, which differs from the nullopt for a path outside it.
  if (path == top_) return std::string();
  // The slash check keeps "/tmp/run2" out of "/tmp/run". The comparison is on text alone, so top_
  // must have its links resolved and no slash at its end.
  if (path.size() > top_.size() && path.compare(0, top_.size(), top_) == 0 &&
      path[top_.size()] == '/') {
    return path.substr(top_.size() + 1);
  }
  return std::nullopt;
}

// The -1 for an unknown name can be passed straight on: Write, Resize and SyncFile ignore negative
// numbers.
int DurableEffects::FileNamed(const std::string& relative) const {
  const auto found = names_.find(relative);
  return found == names_.end() ? -1 : found->second;
}

int DurableEffects::Create(const std::string& relative, Asker asker) {
  // A name that is already taken still gets a new number, so the new file starts empty and
  // operations on the old one do not mix with it.
  const int file = nextFile_++;
  names_[relative] = file;
  firstNames_[file] = relative;
  Operation operation;
  operation.effect = Effect::kCreate;
  operation.asker = asker;
  operation.folder = FolderOf(relative);
  operation.name = NameOf(relative);
  operation.file = file;
  operations_.push_back(std::move(operation));
  return file;
}

void DurableEffects::MakeFolder(const std::string& relative, Asker asker) {
  Operation operation;
  operation.effect = Effect::kMakeFolder;
  operation.asker = asker;
  // The folder stored is the parent, since the parent's sync is what makes the new name durable.
  operation.folder = FolderOf(relative);
  operation.name = NameOf(relative);
  operations_.push_back(std::move(operation));
}

void DurableEffects::Write(int file, std::uint64_t offset, std::string_view bytes, Asker asker) {
  if (file < 0) return;
  Operation operation;
  operation.effect = Effect::kWrite;
  operation.asker = asker;
  operation.file = file;
  operation.offset = offset;
  // The bytes are copied, so the caller may reuse its buffer at once.
  operation.bytes = std::string(bytes);
  operations_.push_back(std::move(operation));
}

void DurableEffects::Resize(int file, std::uint64_t size, Asker asker) {
  if (file < 0) return;
  Operation operation;
  operation.effect = Effect::kResize;
  operation.asker = asker;
  operation.file = file;
  // A resize carries the new size in the offset field, where Replay and Describe read it.
  operation.offset = size;
  operations_.push_back(std::move(operation));
}

void DurableEffects::Rename(const std::string& from, const std::string& to, Asker asker) {
  const auto found = names_.find(from);
  // An unknown source leaves no record. That includes folders, which have no entry in names_.
  if (found == names_.end()) return;
  const int file = found->second;
  names_.erase(found);
  names_[to] = file;
  Operation operation;
  operation.effect = Effect::kRename;
  operation.asker = asker;
  operation.folder = FolderOf(from);
  operation.name = NameOf(from);
  // Only the last part of the new path is stored, and Replay joins it to the source's folder, so
  // both paths must lie in the same folder.
  operation.to = NameOf(to);
  operation.file = file;
  operations_.push_back(std::move(operation));
}

// Recorded even when names_ lacks the name, because it may be a folder. The file's number stays
// valid, so later writes to the removed file are still recorded.
void DurableEffects::Remove(const std::string& relative, Asker asker) {
  names_.erase(relative);
  Operation operation;
  operation.effect = Effect::kRemove;
  operation.asker = asker;
  operation.folder = FolderOf(relative);
  operation.name = NameOf(relative);
  operations_.push_back(std::move(operation));
}

void DurableEffects::SyncFile(int file, Asker asker) {
  if (file < 0) return;
  Operation operation;
  operation.effect = Effect::kSyncFile;
  operation.asker = asker;
  operation.file = file;
  operations_.push_back(std::move(operation));
}

void DurableEffects::SyncFolder(const std::string& relative, Asker asker) {
  Operation operation;
  operation.effect = Effect::kSyncFolder;
  operation.asker = asker;
  // Here the folder is the synced one itself, not its parent, so that it equals the folder stored
  // with each name change it covers.
  operation.folder = relative;
  operations_.push_back(std::move(operation));
}

void DurableEffects::Result() {
  Operation operation;
  operation.effect = Effect::kResult;
  operation.asker = Asker::kRun;
  operations_.push_back(std::move(operation));
}

// Takes out only the record: names_ and the file numbers stay as they are, and later operations
// move down by one. A CrashStates has to be built after this, as it keeps indexes into the list.
// An index past the end does nothing.
void DurableEffects::Drop(std::size_t index) {
  if (index < operations_.size()) operations_.erase(operations_.begin() + static_cast<long>(index));
}

}  // namespace dsvalcpy::testing_crash
