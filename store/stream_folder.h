#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dsvalcpy::store {

// The folder beside the store file that holds one file per stream, named by the stream's
// internal id ("<store>.streams/17"). No name that a user typed ever becomes part of a path.
// The folder and its files are readable by their owner only.
//
// Every committed stream has its file: a new stream's file is made inside the transaction
// that adds the stream, and removed again if that transaction fails. A stream whose file is
// missing is damage, reported wherever it is opened or read and never made anew.
class StreamFolder {
 public:
  explicit StreamFolder(std::string folder) : folder_(std::move(folder)) {}

  const std::string& path() const { return folder_; }
  std::string FileOf(std::int64_t streamId) const;

  // Creates the folder (mode 0700) unless it is there. False when it cannot be made.
  bool Ensure() const;

  // Opens the stream's file: read-only, or read-write without truncation. A file
  // descriptor, or -1, also when the file is missing: every committed stream has its file,
  // so a missing one is damage, and making it anew would pass an empty stream off as the
  // one that was lost.
  int Open(std::int64_t streamId, bool forWriting) const;

  // Creates the stream's file empty; a file already there under this id (left by a run
  // killed before its commit) is emptied.
  bool CreateEmpty(std::int64_t streamId) const;

  // Replaces the stream's content as a whole: the new bytes go to a file of their own that
  // then takes the stream file's name, so a reader sees the old or the new content, never
  // a mixture. A crash leaves at most that file behind, which no stream owns.
  bool Replace(std::int64_t streamId, std::string_view bytes) const;

  // The whole content. False when the file is missing or cannot be read.
  bool ReadAll(std::int64_t streamId, std::string& bytes) const;

  // Removes the stream's file; a file that is gone already is no failure.
  void Remove(std::int64_t streamId) const;

  // The names of the folder's entries other than "." and ".." (none when the folder is
  // missing), and the removal of one of them.
  std::vector<std::string> Entries() const;
  void RemoveEntry(const std::string& name) const;

  // The stream id that an entry's name stands for, or -1 for a name that is not one.
  static std::int64_t IdOfEntry(std::string_view name);

 private:
  std::string folder_;
};

}  // namespace dsvalcpy::store
