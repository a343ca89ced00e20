#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace dsvalcpy::testing_crash {

// The files and folders below one folder, by their paths relative to it ("tree.db",
// "tree.db.streams/3"): a store as it is on disk, before a run or as a power cut leaves it.
struct FileTree {
  std::map<std::string, std::string> files;  // path -> bytes
  std::set<std::string> folders;             // every folder but the top one

  bool operator==(const FileTree&) const = default;
};

// Reads the tree below `folder`. SQLite's shared-memory index is left out: nothing in it
// outlives the processes that use it (the first connection after a restart builds it anew).
FileTree ReadFileTree(const std::string& folder);
// Makes `folder` hold exactly `tree`: files 0600, folders 0700, as the store makes them.
void WriteFileTree(const std::string& folder, const FileTree& tree);
// A digest of the whole tree: two trees with the same digest are taken to be the same.
std::uint64_t DigestOf(const FileTree& tree);

// What a run asked the operating system to do to a file or folder, one step of it.
enum class Effect {
  kCreate,      // a file made in a folder (name: `name`, the new file: `file`)
  kMakeFolder,  // a folder made (`name` in `folder`)
  kWrite,       // `bytes` written into `file` at `offset`
  kResize,      // `file` cut or grown to `offset` bytes
  kRename,      // `name` in `folder` given the name `to` there, replacing what `to` named
  kRemove,      // the name `name` removed from `folder`
  kSyncFile,    // `file` synced: its data and size on disk
  kSyncFolder,  // `folder` synced: the names made, renamed and removed in it on disk
  kResult,      // the run's result left the process (its line, or its exit status)
};

// Which seam asked for it.
enum class Asker { kFileSystem, kSqlite, kRun };

struct Operation {
  Effect effect = Effect::kWrite;
  Asker asker = Asker::kFileSystem;
  std::string folder;  // relative; "" is the top folder
  std::string name;
  std::string to;
  int file = -1;  // a file's identity, whatever it is named: see DurableEffects
  std::uint64_t offset = 0;
  std::string bytes;
};

// One line for a report: "#12 sqlite: write tree.db-wal @32 4096 bytes".
std::string Describe(const std::vector<Operation>& operations, std::size_t index,
                     const std::map<int, std::string>& firstNames);

// The recording of every durable effect of one run below one folder (the store's), in the
// order they were asked for, from every seam: the file-system seam and SQLite's VFS write
// here. A file is known by an identity of its own, not by its name: a rename moves the name
// to it, a write after that still reaches the same file. The files that were there before
// the run get theirs from the tree read before it; each file made during the run a new one.
// Paths are absolute when they come in; anything outside the folder is not recorded.
class DurableEffects {
 public:
  DurableEffects(std::string top, const FileTree& before);

  // The path below the top folder, or nothing for a path outside it.
  std::optional<std::string> Inside(std::string_view absolute) const;
  // The identity of the file a path names now; -1 when it names none this recording knows.
  int FileNamed(const std::string& relative) const;

  // Each returns the file's identity where one is concerned (-1: not recorded).
  int Create(const std::string& relative, Asker asker);
  void MakeFolder(const std::string& relative, Asker asker);
  void Write(int file, std::uint64_t offset, std::string_view bytes, Asker asker);
  void Resize(int file, std::uint64_t size, Asker asker);
  void Rename(const std::string& from, const std::string& to, Asker asker);
  void Remove(const std::string& relative, Asker asker);
  void SyncFile(int file, Asker asker);
  void SyncFolder(const std::string& relative, Asker asker);
  void Result();
  // Takes one operation out of the recording, as if the run had never asked for it: what a
  // run without that step would have left, to show that the checks see the difference.
  void Drop(std::size_t index);

  const std::vector<Operation>& operations() const { return operations_; }
  // The tree before the run, and the identity each of its files has.
  const FileTree& before() const { return before_; }
  const std::map<std::string, int>& filesBefore() const { return filesBefore_; }
  // Each identity's first name, for the reports.
  const std::map<int, std::string>& firstNames() const { return firstNames_; }

 private:
  std::string top_;
  FileTree before_;
  std::map<std::string, int> filesBefore_;
  std::map<std::string, int> names_;  // what each path names now, as the run sees it
  std::map<int, std::string> firstNames_;
  int nextFile_ = 0;
  std::vector<Operation> operations_;
};

// The parent folder of a relative path ("" for the top folder) and the last name.
std::string FolderOf(const std::string& relative);
std::string NameOf(const std::string& relative);
std::string Join(const std::string& folder, const std::string& name);

}  // namespace dsvalcpy::testing_crash
