#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "client/tree.h"
#include "platform/posix_file_descriptors.h"
#include "store/sqlite_database.h"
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
class Store final : public client::Tree {
 public:
  // Opens an existing store for reading and writing. kStoreMissing, kStoreUnreadable,
  // kStoreForeign, kStoreVersion, kStoreCorrupt, kStoreReadOnly: nothing was created or
  // changed. kStoreUnsafe, before the database is opened, when the store file or its
  // stream folder is a symbolic link, is not the user's own (root may open any), or may be
  // written by group or others: its files could then be links into someone else's files.
  // The folders leading to the file are resolved once, here, and the database and the
  // stream folder are both found from that one resolved path. Stream files that no stream
  // owns (left by a run that was killed) are removed.
  [[nodiscard]] static ResultCode Open(platform::FileSystem& files, const std::string& path,
                                       std::unique_ptr<Store>& store);

  // Makes a new, empty store: the file (mode 0600), its stream folder (0700), the built-in
  // schema. kStoreExists when the file, or anything under the stream folder's name, is
  // there already: the folder is made here, so that it is nobody else's. With `createParentFolders`
  // the folders that lead to the file are made (0700) when they are missing. On failure nothing it
  // made is left behind.
  [[nodiscard]] static ResultCode Create(platform::FileSystem& files, const std::string& path,
                                         bool createParentFolders);

  ~Store() override;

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
  // Syncs the write-ahead log once for all of this connection's commits; kStoreFailure when
  // the sync fails.
  [[nodiscard]] ResultCode Sync() override;

  const std::string& path() const { return path_; }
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
  // dstree's bulk work reaches into the same database and stream folder.
  friend class StoreAdmin;

  // The descriptors over this store's stream handles. A stream opened for writing is a
  // staged copy of its content; the staged content becomes the stream's, in one rename
  // under the store's write lock, when a write completes, and when the descriptor is
  // released after a size change with no write after it (a stream emptied). Readers, other
  // runs and dstree see the old or the new content, never a mixture and never a stream
  // emptied on the way to being written; of two writers, the content of the one that
  // finished last stands whole. The descriptor calls keep their meaning otherwise.
  class StoreDescriptors final : public platform::FileDescriptors {
   public:
    explicit StoreDescriptors(Store& store) : store_(store) {}
    platform::Descriptor OpenOsfHandle(platform::StreamHandle handle, int flags) override;
    std::int32_t FileLength(platform::Descriptor descriptor) override;
    std::int32_t Read(platform::Descriptor descriptor, void* buffer, std::uint32_t count) override;
    std::int32_t ChangeSize(platform::Descriptor descriptor, std::int32_t size) override;
    std::int32_t Write(platform::Descriptor descriptor, const void* buffer,
                       std::uint32_t count) override;
    std::int32_t Close(platform::Descriptor descriptor) override;

   private:
    Store& store_;
    platform::PosixFileDescriptors posix_;
  };
  // A stream handle open for writing: the staged file it writes into, and whether it holds
  // changes that are not yet the stream's content.
  struct StagedStream {
    std::int64_t streamId = 0;
    std::string name;  // empty once made current: the handle is then on the stream's file
    bool pending = false;
  };
  // Makes the handle's staged content current: synced, renamed into place under the write
  // lock (unless the stream was removed meanwhile), folder synced, committed.
  bool Publish(int fd, StagedStream& staged);
  // Gives a handle whose content was made current a new staged copy, at the same position.
  bool Restage(int fd, StagedStream& staged);
  void Record(std::string_view step) const {
    if (recorder_) recorder_(step);
  }

  struct ObjectRow {
    std::int64_t id = 0;
    std::string distinguishedName;
    std::string baseClass;
  };
  struct AttributeRow {
    std::int64_t id = 0;
    std::string name;  // as the schema spells it
    std::uint32_t syntaxId = 0;
    bool builtin = false;
  };
  enum class Query : std::size_t {
    kObjectsByValueKey,
    kAttributeByName,
    kValuesOf,
    kInsertValue,
    kDeleteValues,
    kStreamOf,
    kInsertStream,
    kDeleteStream,
    kDataVersion,
    kCount,
  };
  using ValueSlot = std::pair<std::int64_t, std::int64_t>;  // object id, attribute id
  // What one modify has done to the values it touches, until it commits.
  struct SlotChange {
    bool cleared = false;
    std::unordered_set<std::string> added;
  };
  // Stream files to make and remove once the transaction that added or removed their
  // streams has committed; and, for a modify, what it did to each value slot.
  struct StreamWork {
    std::vector<std::int64_t> created;
    std::vector<std::int64_t> removed;
    std::map<ValueSlot, SlotChange> slots;
  };

  Store(std::string path, Database database, std::string context, StreamFolder streams);

  [[nodiscard]] ResultCode Prepared(Query query, Statement*& statement);
  [[nodiscard]] ResultCode FindObject(std::string_view objectName, ObjectRow& object);
  // kSuccess with found false for a name the schema does not know.
  [[nodiscard]] ResultCode FindAttribute(std::string_view attributeName, AttributeRow& attribute,
                                         bool& found);
  [[nodiscard]] ResultCode ValuesOf(std::int64_t objectId, std::int64_t attributeId,
                                    std::vector<client::Value>& values);
  [[nodiscard]] ResultCode StreamOf(std::int64_t objectId, std::int64_t attributeId,
                                    std::int64_t& streamId);
  // Runs a statement of one object's attribute (bound as 1 and 2) that returns no rows.
  [[nodiscard]] ResultCode ExecuteOnSlot(Query query, std::int64_t objectId,
                                         std::int64_t attributeId);
  [[nodiscard]] ResultCode ApplyChange(std::int64_t objectId, const client::Change& change,
                                       StreamWork& work);
  [[nodiscard]] ResultCode AddValue(std::int64_t objectId, const AttributeRow& attribute,
                                    const client::Value& value, StreamWork& work);
  [[nodiscard]] ResultCode RemoveAttribute(std::int64_t objectId, const AttributeRow& attribute,
                                           StreamWork& work);
  [[nodiscard]] ResultCode FindStream(std::string_view objectName, std::string_view attributeName,
                                      std::int64_t& streamId);
  void FinishStreamWork(const StreamWork& work);
  bool KnownPresent(const ValueSlot& slot, const client::Value& value,
                    const StreamWork& work) const;
  [[nodiscard]] ResultCode DataVersion(std::int64_t& version);
  void RemoveOrphanStreamFiles();

  std::string path_;
  Database database_;
  std::string context_;
  StreamFolder streams_;
  StoreDescriptors descriptors_{*this};
  std::map<int, StagedStream> staged_;
  std::function<void(std::string_view)> recorder_;
  // Values this connection knows to be present, by slot, as of its last commit; right only
  // while no other connection has committed since (the database's data version then is
  // knownVersion_). The command's growing change list re-sends every value it has added;
  // these are recognised here without a statement.
  std::map<ValueSlot, std::unordered_set<std::string>> knownValues_;
  std::int64_t knownVersion_ = -1;
  // The length of the last modify's change list when that modify committed and held only
  // adds, and the object they went to; right under the same condition. The command's next
  // modify of that object repeats them all and appends one more; ModifyRepeating, told so
  // by its caller, skips the repeated part without looking at a single value.
  std::int64_t lastAddsObject_ = 0;
  std::size_t lastAddsCount_ = 0;
  std::uint64_t changesApplied_ = 0;
  // Attribute definitions, by folded name, as this connection has found them. A definition
  // is never changed or removed once made, so what was found stays right; names not found
  // are looked up again, as another process may define them meanwhile.
  std::unordered_map<std::string, AttributeRow> attributes_;
  std::array<Statement, static_cast<std::size_t>(Query::kCount)> statements_;
};

}  // namespace dsvalcpy::store
