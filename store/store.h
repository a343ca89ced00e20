#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/tree.h"
#include "platform/file_system.h"
#include "store/sqlite_database.h"
#include "store/store_connection.h"
#include "store/store_problem.h"
#include "store/store_result_codes.h"
#include "store/stream_folder.h"

namespace dsvalcpy::store {

using directory::ResultCode;

// The directory kept in one SQLite file, with the stream contents in a folder beside it
// (see StreamFolder). Several processes may use one store at once: the database runs with
// write-ahead logging and a busy timeout, and every change is one transaction that takes
// the write lock when it begins.
//
// Attribute names the schema does not know: a read finds no value of them (kNoSuchAttribute),
// removing one removes nothing and is no error, adding a value of one is kUnknownAttribute,
// and opening its stream is kUnknownAttribute.
//
// A clear that adds will follow goes with the first of them. A Modify that only clears an
// attribute (streams included) whose values this connection's last Read returned is answered
// at once, once its object has been found, and held: the next Modify of that object that adds
// values of the attribute and clears none applies the clear and its own changes in one
// transaction, so that another connection reading the object sees the old values, or some of
// the new ones, never none. (A stream's clear and its new stream likewise: a reader sees the
// old stream until the add, and from the add the new stream, not yet written until its write
// completes.) Any other call applies the held clear first, in a transaction of its own, and
// so do Sync and the end of the connection: no clear is lost. A clear after a Read that found
// no values is applied at once.
class Store final : public client::Tree {
 public:
  // Opens an existing store for reading and writing. kStoreMissing, kStoreUnreadable,
  // kStoreForeign, kStoreVersion, kStoreCorrupt, kStoreReadOnly: nothing was created or
  // changed. kStoreUnsafe, before the database is opened, when the store file or its
  // stream folder is a symbolic link, is not the user's own (root may open any), or may be
  // written by group or others: its files could then be links into someone else's files.
  // The folders leading to the file are resolved once, here, and the database and the
  // stream folder are both found from that one resolved path. Stream files that no stream
  // owns (left by a run that was killed) are removed. Whatever the store makes in its stream
  // folder is the store file's owner's, whoever opened it. kStoreReadOnly, before the database
  // is opened, when this user may not write the file or make and remove files in its
  // folder, where every writer makes the database's -wal and -shm files: whether such
  // files happen to be there already (left by another user's run) changes nothing. With
  // `problem`, the file or folder at fault for kStoreUnsafe and kStoreReadOnly is put there.
  //
  // With OpenFor::kReading a store that cannot be written for the reasons above (a
  // read-only mount, a file or folder this user may not write) is opened read-only rather
  // than refused: nothing is changed (files left by killed runs stay for the next writer)
  // and every change fails with kStoreReadOnly. A write-ahead log beside it is read through
  // its -shm file; a log whose -shm file is missing and cannot be made is kStoreReadOnly.
  enum class OpenFor { kWriting, kReading };
  [[nodiscard]] static ResultCode Open(platform::FileSystem& files, const std::string& path,
                                       std::unique_ptr<Store>& store,
                                       StoreProblem* problem = nullptr,
                                       OpenFor purpose = OpenFor::kWriting);

  // Makes a new, empty store: the file (mode 0600), its stream folder (0700), the built-in
  // schema. kStoreExists when the file, or anything under the stream folder's name, is
  // there already: the folder is made here, so that it is nobody else's. With
  // `createParentFolders` the folders that lead to the file are made (0700) when they are
  // missing. On failure nothing it made is left behind, and with `problem` the folder or
  // file that could not be made is put there.
  [[nodiscard]] static ResultCode Create(platform::FileSystem& files, const std::string& path,
                                         bool createParentFolders, StoreProblem* problem = nullptr);

  // Makes a new store's files, exclusively and owner-only: the file, empty (0600), and its
  // stream folder (0700). kStoreExists when either name is taken, by anything; kStoreFailure
  // with `problem` naming what could not be made. On failure neither is left.
  [[nodiscard]] static ResultCode MakeEmptyFiles(platform::FileSystem& files,
                                                 const std::string& path, StoreProblem* problem);
  // Removes what makes up a store at `path` that is not in use: its database files and its
  // stream folder, which must be empty by then.
  static void RemoveFiles(platform::FileSystem& files, const std::string& path);

  ~Store() override;

  // From the root, dotted as the client library writes names: ".Tamsk.OU=OU.O=O".
  [[nodiscard]] ResultCode FullName(std::string_view objectName, std::string& fullName) override;
  [[nodiscard]] ResultCode ReadObjectInfo(std::string_view objectName,
                                          client::ObjectSummary& summary) override;
  [[nodiscard]] ResultCode Read(std::string_view objectName,
                                const std::vector<std::string>& attributeNames,
                                std::vector<client::AttributeValues>& attributes) override;
  [[nodiscard]] ResultCode Modify(std::string_view objectName,
                                  const std::vector<client::Change>& changes) override;
  [[nodiscard]] ResultCode ModifyRepeating(std::string_view objectName,
                                           const std::vector<client::Change>& changes,
                                           std::size_t repeated) override;
  [[nodiscard]] ResultCode OpenStream(std::string_view objectName, std::string_view attributeName,
                                      std::uint32_t mode, directory::StreamHandle& handle) override;
  platform::FileDescriptors& Descriptors() override { return descriptors_; }
  // Syncs the write-ahead log once for all of this connection's commits, then removes the
  // files of the streams they removed; kStoreFailure when the sync fails.
  [[nodiscard]] ResultCode Sync() override;

  const std::string& path() const { return path_; }
  // The connection under this tree, for the admin tool's bulk work on the same database,
  // stream folder and change-list cache (see StoreAdmin).
  StoreConnection& connection() { return connection_; }
  // How many changes the modifies of this connection have applied (those they skipped not
  // counted): the work a growing change list costs.
  std::uint64_t changesApplied() const { return changesApplied_; }

  // Is told each step that makes a stream's new content current and durable, in order:
  // "sync stream" (its data), "begin", "rename", "sync folder", "commit". For the tests that
  // hold that order; nothing is told when none is set.
  void SetDurabilityRecorder(std::function<void(std::string_view step)> recorder) {
    recorder_ = std::move(recorder);
  }

 private:
  // The descriptors over this store's stream handles. A stream handle is the native handle
  // of the stream's file, and its descriptor is the same number. A stream opened for
  // writing is a staged copy of its content; the staged content becomes the stream's, in
  // one rename under the store's write lock, when a write completes, and when the
  // descriptor is released after a size change with no write after it (a stream emptied).
  // Readers, other runs and dstree see the old or the new content, never a mixture and
  // never a stream emptied on the way to being written; of two writers, the content of the
  // one that finished last stands whole. A write, size change or sync that fails throws the
  // staged copy away: the stream keeps what it held (a new stream stays not yet written),
  // never part of a write, and every later write or size change on that descriptor fails.
  // The descriptor calls keep their meaning otherwise. Every call on a descriptor's file goes
  // through the store's file system, at a position the store keeps.
  class StoreDescriptors final : public platform::FileDescriptors {
   public:
    explicit StoreDescriptors(Store& store) : store_(store) {}
    [[nodiscard]] platform::Descriptor OpenOsfHandle(platform::StreamHandle handle,
                                                     int flags) override;
    [[nodiscard]] std::int32_t FileLength(platform::Descriptor descriptor) override;
    [[nodiscard]] std::int32_t Read(platform::Descriptor descriptor, void* buffer,
                                    std::uint32_t count) override;
    [[nodiscard]] std::int32_t ChangeSize(platform::Descriptor descriptor,
                                          std::int32_t size) override;
    [[nodiscard]] std::int32_t Write(platform::Descriptor descriptor, const void* buffer,
                                     std::uint32_t count) override;
    [[nodiscard]] std::int32_t Close(platform::Descriptor descriptor) override;

   private:
    Store& store_;
  };
  // A clear of one object's attribute, answered and not yet applied.
  struct HeldClear {
    std::int64_t objectId = 0;
    AttributeRow attribute;
  };
  // Holds `change`, a lone clear, when the last Read gave values of its attribute; `held`
  // says whether it did. The object is looked up first: a clear of no object fails as it
  // would when applied.
  [[nodiscard]] ResultCode HoldClear(std::string_view objectName, const client::Change& change,
                                     bool& held);
  // Applies the held clear, if any, on its own; from then on none is held, whatever the
  // result.
  [[nodiscard]] ResultCode ApplyHeldClear();
  // Begins the write transaction of a modify or of a held clear, with the change-list cache
  // told of it.
  [[nodiscard]] ResultCode BeginWrite(WriteTransaction& transaction, std::int64_t& version);
  // The transaction of one Modify, with the held clear applied first when the changes are
  // the adds it waits for.
  [[nodiscard]] ResultCode ApplyModify(std::string_view objectName,
                                       const std::vector<client::Change>& changes,
                                       std::size_t repeated);

  // A descriptor in use: a writer's from the open on, a reader's once it was wrapped.
  struct StreamInUse {
    // The file the handle was given out on. It stays open as long as the descriptor does,
    // so that the number stays the descriptor's while a newer staged copy is written.
    platform::File handed;
    // A writer's newer staged copy, once the content of `handed` has been made current.
    platform::File restaged;
    std::uint64_t position = 0;
    bool append = false;
    bool writer = false;
    std::int64_t streamId = 0;
    std::string name;      // a writer's staged file; empty once made current
    bool pending = false;  // changes that are not yet the stream's content
    // A write, size change or sync of the staged copy failed: the copy was thrown away, and
    // nothing this descriptor is given becomes the stream's content.
    bool failed = false;

    // The file the descriptor reads and writes now.
    const platform::File& current() const { return restaged.IsOpen() ? restaged : handed; }
  };
  // Makes the writer's staged content current: synced, renamed into place under the write
  // lock (unless the stream was removed meanwhile), folder synced, committed. On failure the
  // staged copy is thrown away (see Discard).
  [[nodiscard]] bool Publish(StreamInUse& staged);
  // Throws a writer's staged copy away after a failed write, size change or sync: a copy
  // that holds part of what it was given must never become the stream's content, by a
  // later close, sync or end of the store. The stream keeps the content it had.
  void Discard(StreamInUse& staged);
  // Publish's steps; false at the first that fails.
  [[nodiscard]] bool PublishStaged(StreamInUse& staged);
  // Gives a writer whose content was made current a new staged copy, at the same position.
  [[nodiscard]] bool Restage(StreamInUse& staged);
  // The open stream of `descriptor`, or null when it is none of this store's.
  [[nodiscard]] StreamInUse* Find(platform::Descriptor descriptor);
  platform::FileSystem& files() const { return connection_.streams().files(); }
  void Record(std::string_view step) const {
    if (recorder_) recorder_(step);
  }

  Store(std::string path, Database database, std::string context, StreamFolder streams);
  // Create once the folders that lead to `path` are there.
  [[nodiscard]] static ResultCode CreateIn(platform::FileSystem& files, const std::string& path,
                                           StoreProblem* problem);

  std::string path_;
  StoreConnection connection_;
  StoreDescriptors descriptors_{*this};
  std::map<platform::Descriptor, StreamInUse> open_;
  std::function<void(std::string_view)> recorder_;
  std::uint64_t changesApplied_ = 0;
  // The attributes whose values this connection's last Read returned (ids), until a clear
  // is held for one of them.
  std::vector<std::int64_t> attributesLastRead_;
  std::optional<HeldClear> heldClear_;
};

}  // namespace dsvalcpy::store
