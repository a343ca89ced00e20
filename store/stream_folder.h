#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/file_system.h"

namespace dsvalcpy::store {

// The folder beside the store file that holds one file per stream, named by the stream's
// internal id ("<store>.streams/17"). No name that a user typed ever becomes part of a path.
// The folder and its files are readable by their owner only.
//
// Every committed stream has its file: a new stream's file is made inside the transaction
// that adds the stream, and removed again if that transaction fails. A stream whose file is
// missing is damage, reported wherever it is opened or read and never made anew.
//
// Nothing here is reached through a link that someone else put there: the folder is opened
// once, without following a symbolic link, and checked (a folder, the user's own unless the
// user is root, writable by its owner only); every file is opened relative to that handle,
// without following a link, and made exclusively. Only regular files count as stream files.
// Every file and folder call goes through the file system it was given.
//
// Given the store's owner, everything made here (the folder itself, stream files, markers,
// staged copies) that another user made (root, working on a user's store) is given to that
// owner, with the same owner-only modes: the store stays usable by its owner.
class StreamFolder {
 public:
  StreamFolder(platform::FileSystem& files, std::string folder,
               std::optional<platform::OwnerIds> owner = std::nullopt)
      : files_(files), path_(std::move(folder)), owner_(owner) {}
  StreamFolder(StreamFolder&&) = default;
  StreamFolder(const StreamFolder&) = delete;
  StreamFolder& operator=(const StreamFolder&) = delete;
  StreamFolder& operator=(StreamFolder&&) = delete;

  const std::string& path() const { return path_; }
  // The file system that the folder and its files are reached through.
  platform::FileSystem& files() const { return files_; }

  enum class Check { kSafe, kMissing, kUnsafe, kFailed };
  // Opens and checks the folder. kMissing when it is not there (it is made when a stream
  // first needs it), kUnsafe for a link, something that is no folder, another user's
  // folder or one that others may write to.
  [[nodiscard]] Check Attach();

  // Makes the folder (mode 0700, the store owner's) unless it is there, and attaches it.
  // False when it cannot be made or is not safe to use.
  [[nodiscard]] bool Ensure();

  // Opens the stream's file: read-only, or read-write without truncation. A file that is
  // not open when the file is missing or no regular file: every committed stream has its
  // file, so a missing one is damage, and making it anew would pass an empty stream off as
  // the one that was lost.
  [[nodiscard]] platform::File Open(std::int64_t streamId, bool forWriting) const;

  // Creates the stream's file empty, with a marker beside it ("<id>.unwritten") that says
  // no content has been given to the new stream yet; files already there under these names
  // (left by a run killed before its commit) are removed first. The marker stays open here
  // with its lock taken until the stream is written or removed, or this folder object goes:
  // while it is held, the stream's writer is at work.
  [[nodiscard]] bool CreateEmpty(std::int64_t streamId);
  // Whether the stream's marker is there: a stream added but not yet written.
  [[nodiscard]] bool IsUnwritten(std::int64_t streamId) const;
  // Removes the marker, then lets its lock go: the stream's file now holds content that was
  // given to it.
  [[nodiscard]] bool MarkWritten(std::int64_t streamId) const;

  enum class Writing {
    kWritten,  // the stream holds content that was given to it
    kAtWork,   // not yet written, and its writer is at work: some process holds the
               // marker's lock, or that of a copy staged for the stream
    kGone,     // not yet written, and nobody is writing it: its writer was killed, or gave
               // up after a failed write, so it never will
  };
  [[nodiscard]] Writing WritingOf(std::int64_t streamId) const;

  // Replaces the stream's content as a whole: the new bytes go to a file of their own,
  // synced to disk, that then takes the stream file's name, so a reader sees the old or the
  // new content, never a mixture. A crash leaves at most that file behind, which no stream
  // owns.
  [[nodiscard]] bool Replace(std::int64_t streamId, std::string_view bytes);

  // Stages new content for a stream: a file of its own ("<id>.<n>.new", made exclusively)
  // that starts as a copy of `copyFrom`'s bytes and is locked while it is open, so that the
  // clean-up of files left by killed runs passes it by. The open file (not open on
  // failure); its name in `stagedName`.
  [[nodiscard]] platform::File Stage(std::int64_t streamId, const platform::File& copyFrom,
                                     std::string& stagedName);
  // Gives the staged file the stream file's name: one rename, so that a reader sees the
  // old or the new content, never a mixture.
  [[nodiscard]] bool MakeCurrent(const std::string& stagedName, std::int64_t streamId) const;
  // Syncs the folder itself, so that names made, renamed or removed are on disk.
  [[nodiscard]] bool SyncFolder() const;
  // True when a staged file is open in some process (its lock is held).
  [[nodiscard]] bool IsHeld(const std::string& name) const;

  // The whole content. False when the file is missing or cannot be read.
  [[nodiscard]] bool ReadAll(std::int64_t streamId, std::string& bytes) const;

  // Removes the stream's file and its marker (letting a marker held here go); a file that
  // is gone already is no failure.
  void Remove(std::int64_t streamId) const;

  // The names of the folder's regular files that are named as stream files are, current or
  // staged (none when the folder is missing), and the removal of one of them.
  [[nodiscard]] std::vector<std::string> Entries() const;
  // Every entry but "." and "..", whatever it is.
  [[nodiscard]] std::vector<std::string> AllEntries() const;
  void RemoveEntry(const std::string& name) const;

  // The stream id that an entry's name stands for ("17", "17.new" for content being staged,
  // "17.unwritten" for the marker of a stream not yet written), or -1 for a name that is
  // not one.
  [[nodiscard]] static std::int64_t IdOfEntry(std::string_view name);
  // True for the name of content being staged, "17.new" or "17.3.new".
  [[nodiscard]] static bool IsStagedName(std::string_view name);
  // The name of the stream's current file, and of the file its new content is staged in.
  [[nodiscard]] static std::string NameOf(std::int64_t streamId);
  [[nodiscard]] static std::string StagedNameOf(std::int64_t streamId);
  [[nodiscard]] static std::string UnwrittenNameOf(std::int64_t streamId);

 private:
  // Makes `name` anew, empty: exclusively, so that it is nobody else's, and the store
  // owner's. Not open on failure.
  [[nodiscard]] platform::File MakeFile(const std::string& name, platform::Access access,
                                        platform::Result& result) const;
  // Gives what this process made to the store's owner, when another user made it. False
  // when that fails.
  [[nodiscard]] bool GiveToOwner(const platform::Handle& made) const;
  [[nodiscard]] bool IsThere(const std::string& name, platform::EntryKind* kind) const;
  void RemoveName(const std::string& name) const;
  [[nodiscard]] std::vector<std::string> List(bool streamFilesOnly) const;

  platform::FileSystem& files_;
  std::string path_;
  std::optional<platform::OwnerIds> owner_;
  platform::Folder folder_;  // open once attached
  unsigned stagedCount_ = 0;
  // The markers of the streams made here and not yet written or removed, open with their
  // locks taken (see CreateEmpty). Only the locks they hold matter, not what is in them.
  mutable std::map<std::int64_t, platform::File> heldMarkers_;
};

}  // namespace dsvalcpy::store
