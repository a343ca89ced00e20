#include "store/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <utility>

#include "client/object_name.h"
#include "client/syntax_ids.h"
#include "client/value_format.h"
#include "directory/ascii_case.h"
#include "store/store_format.h"
#include "store/store_location.h"
#include "store/syntax_names.h"

namespace dsvalcpy::store {
namespace {

using client::kBadChangeKind;
using client::kBadStreamMode;
using client::kInvalidValue;
using client::kStreamFailed;
using client::kSyntaxMismatch;
using client::kUnknownAttribute;
using directory::kNoSuchAttribute;
using directory::kNoSuchValue;
using directory::kSuccess;

// Long enough that runs queueing for the write lock never fail for it: every transaction
// of a run is short, so a wait this long means something holds the store open for writing.
constexpr int kBusyTimeoutMilliseconds = 60000;

constexpr std::array<const char*, 9> kQueries = {
    "SELECT id, distinguished_name, base_class FROM objects WHERE value_key = ?",
    "SELECT id, name, syntax_id, builtin FROM attribute_schema WHERE folded_name = ?",
    "SELECT value FROM attribute_values WHERE object_id = ? AND attribute_id = ? ORDER BY id",
    "INSERT OR IGNORE INTO attribute_values(object_id, attribute_id, value) VALUES (?, ?, ?)",
    "DELETE FROM attribute_values WHERE object_id = ? AND attribute_id = ?",
    "SELECT id FROM streams WHERE object_id = ? AND attribute_id = ?",
    "INSERT INTO streams(object_id, attribute_id) VALUES (?, ?)",
    "DELETE FROM streams WHERE object_id = ? AND attribute_id = ?",
    "PRAGMA data_version",
};

// Makes the folders that lead to `path`, owner-only, as a new per-user data folder should be.
bool MakeParentFolders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

struct FreeDeleter {
  void operator()(char* text) const { std::free(text); }
};

// A store file the user may trust: no link, the user's own (root may open any), and not
// writable by group or others, who could otherwise change what every run reads.
bool IsSafeStoreFile(const struct stat& status) {
  if (S_ISLNK(status.st_mode)) return false;
  const uid_t user = ::geteuid();
  if (user != 0 && status.st_uid != user) return false;
  return (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

void RemoveDatabaseFiles(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    ::unlink((path + suffix).c_str());
  }
}

}  // namespace

Store::Store(std::string path, Database database, std::string context, StreamFolder streams)
    : path_(std::move(path)),
      database_(std::move(database)),
      context_(std::move(context)),
      streams_(std::move(streams)) {}

// Content still staged when the store goes (the command leaves its descriptors open until
// it ends) becomes current now: it was written, and nothing is written after it.
Store::~Store() {
  for (auto& [fd, staged] : staged_) {
    if (staged.pending) (void)Publish(fd, staged);
    if (!staged.name.empty()) streams_.RemoveEntry(staged.name);
    ::close(fd);
  }
}

ResultCode Store::Sync() {
  // The run is over: a stream it only emptied becomes current now, before the sync, so that
  // it too is on disk before the run reports.
  bool published = true;
  for (auto& [fd, staged] : staged_) {
    if (staged.pending && !Publish(fd, staged)) published = false;
  }
  if (!published) return client::kStreamFailed;
  return database_.SyncLog() ? kSuccess : kStoreFailure;
}

ResultCode Store::Open(platform::FileSystem& files, const std::string& path,
                       std::unique_ptr<Store>& store) {
  store.reset();
  struct stat status {};
  if (::lstat(path.c_str(), &status) == 0 && !IsSafeStoreFile(status)) return kStoreUnsafe;
  ResultCode code = CheckStoreHeader(files, path);
  if (code != kSuccess) return code;
  // The file itself is no link (above); the folders that lead to it may be. Resolved once,
  // so that the database, its journal files and the stream folder lie side by side.
  std::unique_ptr<char, FreeDeleter> resolved(::realpath(path.c_str(), nullptr));
  if (!resolved) return kStoreUnreadable;
  const std::string resolvedPath = resolved.get();

  StreamFolder streams(files, StreamFolderOf(resolvedPath));
  switch (streams.Attach()) {
    case StreamFolder::Check::kSafe:
    case StreamFolder::Check::kMissing:  // made when the first stream needs it
      break;
    case StreamFolder::Check::kUnsafe:
      return kStoreUnsafe;
    case StreamFolder::Check::kFailed:
      return kStoreUnreadable;
  }

  Database database(files);
  int result = database.Open(resolvedPath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
  if (result != SQLITE_OK) return CodeOfSqliteResult(result);
  if (sqlite3_db_readonly(database.handle(), "main") == 1) return kStoreReadOnly;
  sqlite3_busy_timeout(database.handle(), kBusyTimeoutMilliseconds);
  // With write-ahead logging a commit that is not synced at once cannot corrupt the store;
  // at worst the last commits before a power failure are lost.
  result = database.Execute("PRAGMA synchronous = NORMAL");
  if (result != SQLITE_OK) return CodeOfSqliteResult(result);

  code = CheckStoreMeta(database);
  if (code != kSuccess) return code;

  Statement context;
  result = context.Prepare(database.handle(), "SELECT value FROM meta WHERE key = 'context'");
  if (result != SQLITE_OK) return CodeOfSqliteResult(result);
  result = context.Step();
  if (result != SQLITE_ROW)
    return result == SQLITE_DONE ? kStoreCorrupt : CodeOfSqliteResult(result);
  std::string defaultContext = context.ColumnBytes(0);
  context = Statement();

  store.reset(new Store(path, std::move(database), std::move(defaultContext), std::move(streams)));
  store->RemoveOrphanStreamFiles();
  return kSuccess;
}

ResultCode Store::Create(platform::FileSystem& files, const std::string& path,
                         bool createParentFolders) {
  if (path.empty()) return store::kStoreMissing;
  if (createParentFolders && !MakeParentFolders(path)) return kStoreFailure;
  struct stat status {};
  if (::lstat(path.c_str(), &status) == 0) return kStoreExists;

  // The stream folder is made here, and one that is there already is refused, even empty:
  // a folder someone else made, or a link they put in its place, could lead the stream
  // files into their hands.
  StreamFolder streams(files, StreamFolderOf(path));
  if (::lstat(streams.path().c_str(), &status) == 0) return kStoreExists;
  if (::mkdir(streams.path().c_str(), 0700) != 0) {
    return errno == EEXIST ? kStoreExists : kStoreFailure;
  }
  ::chmod(streams.path().c_str(), 0700);  // whatever the umask took away

  // The file is made here, owner-only, and not by SQLite, which would make it readable by
  // all; its -wal and -shm files take the same permissions from it.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    const ResultCode failure = errno == EEXIST ? kStoreExists : kStoreFailure;
    ::rmdir(streams.path().c_str());
    return failure;
  }
  ::fchmod(fd, 0600);
  ::close(fd);

  ResultCode code;
  {
    Database database(files);
    const int result = database.Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    code = result == SQLITE_OK ? CreateStoreSchema(database) : CodeOfSqliteResult(result);
  }
  if (code != kSuccess) {
    RemoveDatabaseFiles(path);
    ::rmdir(streams.path().c_str());
  }
  return code;
}

ResultCode Store::Prepared(Query query, Statement*& statement) {
  Statement& cached = statements_[static_cast<std::size_t>(query)];
  if (!cached.prepared()) {
    const int result =
        cached.Prepare(database_.handle(), kQueries[static_cast<std::size_t>(query)]);
    if (result != SQLITE_OK) return CodeOfSqliteResult(result);
  }
  statement = &cached;
  return kSuccess;
}

ResultCode Store::FindObject(std::string_view objectName, ObjectRow& object) {
  client::ObjectName name;
  ResultCode code = client::ResolveObjectName(objectName, context_, name);
  if (code != kSuccess) return code;

  Statement* statement = nullptr;
  code = Prepared(Query::kObjectsByValueKey, statement);
  if (code != kSuccess) return code;
  StatementUse use(*statement);
  statement->BindText(1, client::ValueKey(name));
  std::vector<ObjectRow> rows;
  std::vector<std::string> candidates;
  int result;
  while ((result = statement->Step()) == SQLITE_ROW) {
    rows.push_back(
        {statement->ColumnInt64(0), statement->ColumnBytes(1), statement->ColumnBytes(2)});
    candidates.push_back(rows.back().distinguishedName);
  }
  if (result != SQLITE_DONE) return CodeOfSqliteResult(result);
  std::size_t index = 0;
  code = client::SelectObject(name, candidates, index);
  if (code != kSuccess) return code;
  object = std::move(rows[index]);
  return kSuccess;
}

ResultCode Store::FindAttribute(std::string_view attributeName, AttributeRow& attribute,
                                bool& found) {
  found = false;
  std::string folded = directory::AsciiFold(attributeName);
  if (const auto known = attributes_.find(folded); known != attributes_.end()) {
    attribute = known->second;
    found = true;
    return kSuccess;
  }
  Statement* statement = nullptr;
  const ResultCode code = Prepared(Query::kAttributeByName, statement);
  if (code != kSuccess) return code;
  StatementUse use(*statement);
  statement->BindText(1, folded);
  const int result = statement->Step();
  if (result == SQLITE_DONE) return kSuccess;
  if (result != SQLITE_ROW) return CodeOfSqliteResult(result);
  attribute.id = statement->ColumnInt64(0);
  attribute.name = statement->ColumnBytes(1);
  attribute.syntaxId = static_cast<std::uint32_t>(statement->ColumnInt64(2));
  attribute.builtin = statement->ColumnInt64(3) != 0;
  found = true;
  attributes_.emplace(std::move(folded), attribute);
  return kSuccess;
}

ResultCode Store::ValuesOf(std::int64_t objectId, std::int64_t attributeId,
                           std::vector<client::Value>& values) {
  values.clear();
  Statement* statement = nullptr;
  const ResultCode code = Prepared(Query::kValuesOf, statement);
  if (code != kSuccess) return code;
  StatementUse use(*statement);
  statement->BindInt64(1, objectId);
  statement->BindInt64(2, attributeId);
  int result;
  while ((result = statement->Step()) == SQLITE_ROW) values.push_back(statement->ColumnBytes(0));
  return result == SQLITE_DONE ? kSuccess : CodeOfSqliteResult(result);
}

ResultCode Store::ExecuteOnSlot(Query query, std::int64_t objectId, std::int64_t attributeId) {
  Statement* statement = nullptr;
  const ResultCode code = Prepared(query, statement);
  if (code != kSuccess) return code;
  StatementUse use(*statement);
  statement->BindInt64(1, objectId);
  statement->BindInt64(2, attributeId);
  const int result = statement->Step();
  return result == SQLITE_DONE ? kSuccess : CodeOfSqliteResult(result);
}

ResultCode Store::StreamOf(std::int64_t objectId, std::int64_t attributeId,
                           std::int64_t& streamId) {
  streamId = 0;
  Statement* statement = nullptr;
  const ResultCode code = Prepared(Query::kStreamOf, statement);
  if (code != kSuccess) return code;
  StatementUse use(*statement);
  statement->BindInt64(1, objectId);
  statement->BindInt64(2, attributeId);
  const int result = statement->Step();
  if (result == SQLITE_ROW) streamId = statement->ColumnInt64(0);
  return result == SQLITE_ROW || result == SQLITE_DONE ? kSuccess : CodeOfSqliteResult(result);
}

ResultCode Store::ReadObjectInfo(std::string_view objectName, client::ObjectSummary& summary) {
  ReadTransaction transaction(database_);
  const int result = transaction.Begin();
  if (result != SQLITE_OK) return CodeOfSqliteResult(result);
  ObjectRow object;
  const ResultCode code = FindObject(objectName, object);
  if (code != kSuccess) return code;
  summary.distinguishedName = std::move(object.distinguishedName);
  summary.baseClass = std::move(object.baseClass);
  return kSuccess;
}

ResultCode Store::Read(std::string_view objectName, const std::vector<std::string>& attributeNames,
                       std::vector<client::AttributeValues>& attributes) {
  attributes.clear();
  ReadTransaction transaction(database_);
  const int result = transaction.Begin();
  if (result != SQLITE_OK) return CodeOfSqliteResult(result);
  ObjectRow object;
  ResultCode code = FindObject(objectName, object);
  if (code != kSuccess) return code;
  for (const std::string& attributeName : attributeNames) {
    AttributeRow attribute;
    bool known = false;
    code = FindAttribute(attributeName, attribute, known);
    if (code != kSuccess) return code;
    // A name no schema defines is no attribute an object could lack: a typing mistake
    // read as "absent" would clear the destination and report success.
    if (!known) {
      attributes.clear();
      return client::kUnknownAttribute;
    }
    client::AttributeValues read{attribute.name, attribute.syntaxId, {}};
    code = ValuesOf(object.id, attribute.id, read.values);
    if (code != kSuccess) return code;
    if (attribute.syntaxId == client::kSyntaxStream && !read.values.empty()) {
      // A stream whose file is gone was damaged outside the store. Refusing the read keeps
      // a run from clearing its destination for a stream it could not copy.
      std::int64_t streamId = 0;
      code = StreamOf(object.id, attribute.id, streamId);
      if (code != kSuccess) return code;
      if (streamId == 0 || !streams_.Holds(streamId)) {
        return kStreamFailed;
      }
    }
    if (!read.values.empty()) attributes.push_back(std::move(read));
  }
  if (attributes.empty()) return kNoSuchAttribute;
  return kSuccess;
}

ResultCode Store::Modify(std::string_view objectName, const std::vector<client::Change>& changes) {
  return ModifyRepeating(objectName, changes, 0);
}

ResultCode Store::ModifyRepeating(std::string_view objectName,
                                  const std::vector<client::Change>& changes,
                                  std::size_t repeated) {
  // What the last modify left is good for this one only; a failure below leaves nothing.
  std::size_t lastAddsCount = std::exchange(lastAddsCount_, 0);
  const std::int64_t lastAddsObject = std::exchange(lastAddsObject_, 0);
  WriteTransaction transaction(database_);
  int result = transaction.Begin();
  if (result != SQLITE_OK) return CodeOfSqliteResult(result);
  std::int64_t version = 0;
  ResultCode code = DataVersion(version);
  if (code != kSuccess) return code;
  if (version != knownVersion_) {
    knownValues_.clear();
    lastAddsCount = 0;
  }
  ObjectRow object;
  code = FindObject(objectName, object);
  if (code != kSuccess) return code;
  // Adds applied to the state they produced change nothing (an add of a value that is there
  // is no error and keeps a stream's bytes). So while no other connection has committed
  // since, a list that begins with all of the last modify's adds needs only its rest.
  const std::size_t skipped =
      object.id == lastAddsObject && repeated >= lastAddsCount && changes.size() >= lastAddsCount
          ? lastAddsCount
          : 0;
  StreamWork work;
  auto dropCreatedFiles = [&] {
    for (const std::int64_t id : work.created) streams_.Remove(id);
  };
  bool onlyAdds = true;
  for (std::size_t i = skipped; i < changes.size(); ++i) {
    const client::Change& change = changes[i];
    onlyAdds = onlyAdds && change.kind == directory::kChangeAddValue;
    ++changesApplied_;
    code = ApplyChange(object.id, change, work);
    if (code != kSuccess) {
      dropCreatedFiles();
      return code;  // the transaction rolls back: no change is kept
    }
  }
  // A new stream's file is on disk, by name, before the commit that says it is there.
  if (!work.created.empty() && !streams_.SyncFolder()) {
    dropCreatedFiles();
    return kStreamFailed;
  }
  result = transaction.Commit();
  if (result != SQLITE_OK) {
    dropCreatedFiles();
    return CodeOfSqliteResult(result);
  }
  // Our own commit leaves this connection's data version as it was.
  knownVersion_ = version;
  // A run commits once per value: the commits are synced together when the store closes.
  database_.KeepLogAtClose();
  if (onlyAdds) {
    lastAddsObject_ = object.id;
    lastAddsCount_ = changes.size();
  }
  for (auto& [slot, change] : work.slots) {
    std::unordered_set<std::string>& known = knownValues_[slot];
    if (change.cleared) known.clear();
    known.merge(change.added);
  }
  FinishStreamWork(work);
  return kSuccess;
}

ResultCode Store::DataVersion(std::int64_t& version) {
  Statement* statement = nullptr;
  const ResultCode code = Prepared(Query::kDataVersion, statement);
  if (code != kSuccess) return code;
  StatementUse use(*statement);
  const int result = statement->Step();
  if (result != SQLITE_ROW) return CodeOfSqliteResult(result);
  version = statement->ColumnInt64(0);
  return kSuccess;
}

bool Store::KnownPresent(const ValueSlot& slot, const client::Value& value,
                         const StreamWork& work) const {
  const auto changed = work.slots.find(slot);
  if (changed != work.slots.end()) {
    if (changed->second.added.count(value) > 0) return true;
    if (changed->second.cleared) return false;
  }
  const auto known = knownValues_.find(slot);
  return known != knownValues_.end() && known->second.count(value) > 0;
}

ResultCode Store::ApplyChange(std::int64_t objectId, const client::Change& change,
                              StreamWork& work) {
  AttributeRow attribute;
  bool known = false;
  ResultCode code = FindAttribute(change.attributeName, attribute, known);
  if (code != kSuccess) return code;
  if (!known) {
    // No object holds a value of an attribute the schema does not know: there is nothing
    // to remove, and nothing can be added.
    return change.kind == directory::kChangeRemoveAttribute ? kSuccess : kUnknownAttribute;
  }
  if (change.kind == directory::kChangeRemoveAttribute) {
    return RemoveAttribute(objectId, attribute, work);
  }
  if (change.kind != directory::kChangeAddValue) return kBadChangeKind;
  if (change.syntaxId != attribute.syntaxId) return kSyntaxMismatch;
  code = client::CheckValue(attribute.syntaxId, change.value);
  if (code != kSuccess) return code;
  return AddValue(objectId, attribute, change.value, work);
}

ResultCode Store::AddValue(std::int64_t objectId, const AttributeRow& attribute,
                           const client::Value& value, StreamWork& work) {
  const ValueSlot slot{objectId, attribute.id};
  if (KnownPresent(slot, value, work)) return kSuccess;
  Statement* statement = nullptr;
  ResultCode code = Prepared(Query::kInsertValue, statement);
  if (code != kSuccess) return code;
  int added = 0;
  {
    StatementUse use(*statement);
    statement->BindInt64(1, objectId);
    statement->BindInt64(2, attribute.id);
    statement->BindBlob(3, value);
    const int result = statement->Step();
    if (result != SQLITE_DONE) return CodeOfSqliteResult(result);
    added = sqlite3_changes(database_.handle());
  }
  work.slots[slot].added.insert(value);
  // A value that is there already is no error, and a stream that is there keeps its bytes.
  if (added == 0 || attribute.syntaxId != client::kSyntaxStream) return kSuccess;

  code = ExecuteOnSlot(Query::kInsertStream, objectId, attribute.id);
  if (code != kSuccess) return code;
  const std::int64_t streamId = sqlite3_last_insert_rowid(database_.handle());
  work.created.push_back(streamId);
  // The file is made, empty, before the stream is committed, so a committed stream always
  // has its file and a missing one means damage, never a run that was killed. Emptied even
  // when it is there: a run killed before its commit can leave a file under this id.
  return streams_.CreateEmpty(streamId) ? kSuccess : kStreamFailed;
}

ResultCode Store::RemoveAttribute(std::int64_t objectId, const AttributeRow& attribute,
                                  StreamWork& work) {
  SlotChange& slot = work.slots[{objectId, attribute.id}];
  slot.cleared = true;
  slot.added.clear();
  if (attribute.syntaxId == client::kSyntaxStream) {
    std::int64_t streamId = 0;
    ResultCode code = StreamOf(objectId, attribute.id, streamId);
    if (code != kSuccess) return code;
    if (streamId != 0) {
      code = ExecuteOnSlot(Query::kDeleteStream, objectId, attribute.id);
      if (code != kSuccess) return code;
      work.removed.push_back(streamId);
    }
  }
  return ExecuteOnSlot(Query::kDeleteValues, objectId, attribute.id);
}

// A removed stream's file goes only once the removal is committed; a new stream's file was
// made before its commit (AddValue). A crash in between leaves a file that no stream owns,
// removed at the next open.
void Store::FinishStreamWork(const StreamWork& work) {
  for (const std::int64_t id : work.removed) streams_.Remove(id);
}

ResultCode Store::FindStream(std::string_view objectName, std::string_view attributeName,
                             std::int64_t& streamId) {
  ObjectRow object;
  ResultCode code = FindObject(objectName, object);
  if (code != kSuccess) return code;
  AttributeRow attribute;
  bool known = false;
  code = FindAttribute(attributeName, attribute, known);
  if (code != kSuccess) return code;
  if (!known) return kUnknownAttribute;
  if (attribute.syntaxId != client::kSyntaxStream) return kSyntaxMismatch;
  code = StreamOf(object.id, attribute.id, streamId);
  if (code != kSuccess) return code;
  return streamId == 0 ? kNoSuchValue : kSuccess;
}

ResultCode Store::OpenStream(std::string_view objectName, std::string_view attributeName,
                             std::uint32_t mode, directory::StreamHandle& handle) {
  if (mode != directory::kStreamModeRead && mode != directory::kStreamModeWrite) {
    return kBadStreamMode;
  }
  std::int64_t streamId = 0;
  {
    ReadTransaction transaction(database_);
    const int result = transaction.Begin();
    if (result != SQLITE_OK) return CodeOfSqliteResult(result);
    const ResultCode code = FindStream(objectName, attributeName, streamId);
    if (code != kSuccess) return code;
  }
  // A stream added and not yet written holds no content anybody gave it: to a reader it has
  // no value yet, as on a replica that has not caught up, and a run waits for it. Looked at
  // before the open: the marker goes only once the written content has the file's name, so
  // a file opened after a look that found none holds content somebody gave the stream.
  if (mode == directory::kStreamModeRead && streams_.IsUnwritten(streamId)) return kNoSuchValue;
  platform::File file = streams_.Open(streamId, false);
  if (!file.IsOpen()) return kStreamFailed;
  if (mode == directory::kStreamModeRead) {
    handle = file.Release();
    return kSuccess;
  }
  // A writer works on a copy of its own, which becomes the stream's content only whole.
  StagedStream staged{streamId, {}, false};
  platform::File stagedFile = streams_.Stage(streamId, file, staged.name);
  file.Close();
  if (!stagedFile.IsOpen()) return kStreamFailed;
  const int stagedFd = static_cast<int>(stagedFile.Release());
  staged_[stagedFd] = std::move(staged);
  handle = stagedFd;
  return kSuccess;
}

bool Store::Publish(int fd, StagedStream& staged) {
  staged.pending = false;
  // The data is on disk before the name says it is the stream's: a power cut after the
  // commit cannot leave the stream's name on bytes that never reached the disk.
  if (::fsync(fd) != 0) return false;
  Record("sync stream");
  WriteTransaction transaction(database_);
  if (transaction.Begin() != SQLITE_OK) return false;
  Record("begin");
  Statement exists;
  if (exists.Prepare(database_.handle(), "SELECT 1 FROM streams WHERE id = ?") != SQLITE_OK) {
    return false;
  }
  exists.BindInt64(1, staged.streamId);
  const int found = exists.Step();
  exists = Statement();
  if (found != SQLITE_ROW) {
    // Removed meanwhile (or unreadable): the content has no stream to become.
    if (found == SQLITE_DONE) {
      streams_.RemoveEntry(staged.name);
      staged.name.clear();
    }
    return false;
  }
  if (!streams_.MakeCurrent(staged.name, staged.streamId)) return false;
  Record("rename");
  staged.name.clear();
  if (!streams_.MarkWritten(staged.streamId)) return false;
  if (!streams_.SyncFolder()) return false;
  Record("sync folder");
  if (transaction.Commit() != SQLITE_OK) return false;
  Record("commit");
  return true;
}

bool Store::Restage(int fd, StagedStream& staged) {
  const off_t position = ::lseek(fd, 0, SEEK_CUR);
  const int status = ::fcntl(fd, F_GETFL);
  if (position < 0 || status == -1) return false;
  platform::File current(streams_.files(), fd);
  const platform::File copied = streams_.Stage(staged.streamId, current, staged.name);
  current.Release();
  if (!copied.IsOpen()) return false;
  const bool moved = ::dup2(static_cast<int>(copied.native()), fd) == fd;
  return moved && ::fcntl(fd, F_SETFL, status & O_APPEND) != -1 &&
         ::lseek(fd, position, SEEK_SET) == position;
}

platform::Descriptor Store::StoreDescriptors::OpenOsfHandle(platform::StreamHandle handle,
                                                            int flags) {
  return posix_.OpenOsfHandle(handle, flags);
}

std::int32_t Store::StoreDescriptors::FileLength(platform::Descriptor descriptor) {
  return posix_.FileLength(descriptor);
}

std::int32_t Store::StoreDescriptors::Read(platform::Descriptor descriptor, void* buffer,
                                           std::uint32_t count) {
  return posix_.Read(descriptor, buffer, count);
}

std::int32_t Store::StoreDescriptors::ChangeSize(platform::Descriptor descriptor,
                                                 std::int32_t size) {
  const auto staged = store_.staged_.find(static_cast<int>(descriptor));
  if (staged == store_.staged_.end()) return posix_.ChangeSize(descriptor, size);
  if (staged->second.name.empty() && !store_.Restage(staged->first, staged->second)) return -1;
  const std::int32_t result = posix_.ChangeSize(descriptor, size);
  if (result == 0) staged->second.pending = true;
  return result;
}

std::int32_t Store::StoreDescriptors::Write(platform::Descriptor descriptor, const void* buffer,
                                            std::uint32_t count) {
  const auto staged = store_.staged_.find(static_cast<int>(descriptor));
  if (staged == store_.staged_.end()) return posix_.Write(descriptor, buffer, count);
  if (staged->second.name.empty() && !store_.Restage(staged->first, staged->second)) return -1;
  // All of it, or the write fails: what becomes current is what the call was given.
  std::uint32_t written = 0;
  while (written < count) {
    const std::int32_t n =
        posix_.Write(descriptor, static_cast<const char*>(buffer) + written, count - written);
    if (n <= 0) return -1;
    written += static_cast<std::uint32_t>(n);
  }
  staged->second.pending = true;
  return store_.Publish(staged->first, staged->second) ? static_cast<std::int32_t>(count) : -1;
}

std::int32_t Store::StoreDescriptors::Close(platform::Descriptor descriptor) {
  const auto staged = store_.staged_.find(static_cast<int>(descriptor));
  if (staged == store_.staged_.end()) return posix_.Close(descriptor);
  bool published = true;
  if (staged->second.pending) published = store_.Publish(staged->first, staged->second);
  if (!staged->second.name.empty()) store_.streams_.RemoveEntry(staged->second.name);
  store_.staged_.erase(staged);
  const std::int32_t closed = posix_.Close(descriptor);
  return published ? closed : -1;
}

// A file in the stream folder that no committed stream owns is left by a run that was
// killed. It is removed under the write lock: no other process is then between adding a
// stream and committing it, so every file it could still be making belongs to a committed
// stream. Entries are listed before the check, so a stream committed after the listing
// cannot lose a file it made after the listing either.
void Store::RemoveOrphanStreamFiles() {
  const std::vector<std::string> entries = streams_.Entries();
  if (entries.empty()) return;

  auto findOrphans = [&](std::vector<std::string>& orphans) {
    orphans.clear();
    Statement exists;
    if (exists.Prepare(database_.handle(), "SELECT 1 FROM streams WHERE id = ?") != SQLITE_OK) {
      return false;
    }
    for (const std::string& entry : entries) {
      const std::int64_t id = StreamFolder::IdOfEntry(entry);
      bool owned = false;
      // Content staged beside a stream's file is never owned: it is only ever staged under
      // the write lock, which this check holds in the end.
      if (id > 0 &&
          (entry == StreamFolder::NameOf(id) || entry == StreamFolder::UnwrittenNameOf(id))) {
        exists.BindInt64(1, id);
        const int result = exists.Step();
        exists.Reset();
        if (result != SQLITE_ROW && result != SQLITE_DONE) return false;
        owned = result == SQLITE_ROW;
      }
      if (!owned) orphans.push_back(entry);
    }
    return true;
  };

  std::vector<std::string> orphans;
  {
    ReadTransaction look(database_);
    if (look.Begin() != SQLITE_OK || !findOrphans(orphans) || orphans.empty()) return;
  }
  WriteTransaction transaction(database_);
  if (transaction.Begin() != SQLITE_OK || !findOrphans(orphans)) return;
  for (const std::string& orphan : orphans) {
    // Content a writer in another process is staging right now is not left behind.
    if (StreamFolder::IsStagedName(orphan) && streams_.IsHeld(orphan)) continue;
    streams_.RemoveEntry(orphan);
  }
}

}  // namespace dsvalcpy::store
