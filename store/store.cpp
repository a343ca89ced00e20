#include "store/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <set>
#include <utility>

#include "client/ascii_case.h"
#include "client/object_name.h"
#include "client/syntax_ids.h"
#include "client/value_format.h"
#include "store/store_format.h"
#include "store/store_location.h"
#include "store/syntax_names.h"

namespace dsvalcpy::store {
namespace {

using directory::kBadChangeKind;
using directory::kBadStreamMode;
using directory::kInvalidValue;
using directory::kNoSuchAttribute;
using directory::kNoSuchValue;
using directory::kStoreCorrupt;
using directory::kStoreExists;
using directory::kStoreFailure;
using directory::kStoreReadOnly;
using directory::kStreamFailed;
using directory::kSuccess;
using directory::kSyntaxMismatch;
using directory::kUnknownAttribute;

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

bool IsValidText(std::string_view text, std::size_t maxLength) {
  return !text.empty() && text.size() <= maxLength && text.find('\0') == std::string::npos;
}

std::string IntegerValue(std::int64_t number) {
  const auto bits = static_cast<std::uint32_t>(number);
  std::string value(4, '\0');
  for (int i = 0; i < 4; ++i) value[i] = static_cast<char>((bits >> (8 * i)) & 0xff);
  return value;
}

std::int64_t IntegerOfValue(const std::string& value) {
  std::uint32_t bits = 0;
  for (int i = 3; i >= 0; --i) bits = (bits << 8) | static_cast<unsigned char>(value[i]);
  return static_cast<std::int32_t>(bits);
}

std::string Quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '"';
  quoted += text;
  quoted += '"';
  return quoted;
}

std::string DescribeNameProblem(ResultCode code) {
  return code == directory::kNameTooLong ? "is too long" : "is not a well-formed name";
}

bool IsConstraintFailure(int sqliteResult) { return (sqliteResult & 0xff) == SQLITE_CONSTRAINT; }

// Makes the folders that lead to `path`, owner-only, as a new per-user data folder should be.
bool MakeParentFolders(const std::string& path) {
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    const std::string folder = path.substr(0, slash);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// Whether a tree file's value of this kind can be a value of the syntax.
bool KindFitsSyntax(ContentValue::Kind kind, std::uint32_t syntaxId) {
  switch (kind) {
    case ContentValue::Kind::kText:
      return IsTextSyntax(syntaxId);
    case ContentValue::Kind::kInteger:
      return syntaxId == client::kSyntaxInteger;
    case ContentValue::Kind::kBytes:
      return syntaxId == client::kSyntaxOctetString;
    case ContentValue::Kind::kStream:
      return syntaxId == client::kSyntaxStream;
  }
  return false;
}

void RemoveDatabaseFiles(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    ::unlink((path + suffix).c_str());
  }
}

}  // namespace

Store::Store(std::string path, Database database, std::string context)
    : path_(std::move(path)),
      database_(std::move(database)),
      context_(std::move(context)),
      streams_(StreamFolderOf(path_)) {}

Store::~Store() = default;

ResultCode Store::Open(const std::string& path, std::unique_ptr<Store>& store) {
  store.reset();
  ResultCode code = CheckStoreHeader(path);
  if (code != kSuccess) return code;

  Database database;
  int result = database.Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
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

  store.reset(new Store(path, std::move(database), std::move(defaultContext)));
  store->RemoveOrphanStreamFiles();
  return kSuccess;
}

ResultCode Store::Create(const std::string& path, bool createParentFolders) {
  if (path.empty()) return directory::kStoreMissing;
  if (createParentFolders && !MakeParentFolders(path)) return kStoreFailure;
  struct stat status {};
  if (::lstat(path.c_str(), &status) == 0) return kStoreExists;

  const StreamFolder streams(StreamFolderOf(path));
  bool folderMade = false;
  if (::lstat(streams.path().c_str(), &status) == 0) {
    if (!S_ISDIR(status.st_mode) || !streams.Entries().empty()) return kStoreExists;
  } else if (::mkdir(streams.path().c_str(), 0700) == 0) {
    folderMade = true;
    ::chmod(streams.path().c_str(), 0700);  // whatever the umask took away
  } else {
    return kStoreFailure;
  }

  // The file is made here, owner-only, and not by SQLite, which would make it readable by
  // all; its -wal and -shm files take the same permissions from it.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    const ResultCode failure = errno == EEXIST ? kStoreExists : kStoreFailure;
    if (folderMade) ::rmdir(streams.path().c_str());
    return failure;
  }
  ::fchmod(fd, 0600);
  ::close(fd);

  ResultCode code;
  {
    Database database;
    const int result = database.Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    code = result == SQLITE_OK ? CreateStoreSchema(database) : CodeOfSqliteResult(result);
  }
  if (code != kSuccess) {
    RemoveDatabaseFiles(path);
    if (folderMade) ::rmdir(streams.path().c_str());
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
  std::string folded = client::AsciiFold(attributeName);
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
    if (!known) continue;
    client::AttributeValues read{attribute.name, attribute.syntaxId, {}};
    code = ValuesOf(object.id, attribute.id, read.values);
    if (code != kSuccess) return code;
    if (attribute.syntaxId == client::kSyntaxStream && !read.values.empty()) {
      // A stream whose file is gone was damaged outside the store. Refusing the read keeps
      // a run from clearing its destination for a stream it could not copy.
      std::int64_t streamId = 0;
      code = StreamOf(object.id, attribute.id, streamId);
      if (code != kSuccess) return code;
      if (streamId == 0 || ::access(streams_.FileOf(streamId).c_str(), F_OK) != 0) {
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
  const int fd = streams_.Open(streamId, mode == directory::kStreamModeWrite);
  if (fd < 0) return kStreamFailed;
  handle = fd;
  return kSuccess;
}

ResultCode Store::GetStream(std::string_view objectName, std::string_view attributeName,
                            std::string& bytes) {
  std::int64_t streamId = 0;
  {
    ReadTransaction transaction(database_);
    const int result = transaction.Begin();
    if (result != SQLITE_OK) return CodeOfSqliteResult(result);
    const ResultCode code = FindStream(objectName, attributeName, streamId);
    if (code != kSuccess) return code;
  }
  return streams_.ReadAll(streamId, bytes) ? kSuccess : kStreamFailed;
}

ResultCode Store::PutStream(std::string_view objectName, std::string_view attributeName,
                            std::string_view bytes) {
  knownVersion_ = -1;
  // The write lock keeps the removal of orphan files (at another process's open) away while
  // the new content is staged beside the stream's file.
  WriteTransaction transaction(database_);
  int result = transaction.Begin();
  if (result != SQLITE_OK) return CodeOfSqliteResult(result);
  std::int64_t streamId = 0;
  ResultCode code = FindStream(objectName, attributeName, streamId);
  StreamWork work;
  if (code == kNoSuchValue) {
    // An object without the stream gets its value, and with it the stream.
    ObjectRow object;
    AttributeRow attribute;
    bool known = false;
    code = FindObject(objectName, object);
    if (code == kSuccess) code = FindAttribute(attributeName, attribute, known);
    if (code == kSuccess) code = AddValue(object.id, attribute, client::Value(), work);
    if (code != kSuccess) return code;
    if (work.created.empty()) return kStoreCorrupt;
    streamId = work.created.front();
  } else if (code != kSuccess) {
    return code;
  }
  if (!streams_.Replace(streamId, bytes)) return kStreamFailed;
  result = transaction.Commit();
  if (result != SQLITE_OK) {
    if (!work.created.empty()) streams_.Remove(streamId);
    return CodeOfSqliteResult(result);
  }
  return kSuccess;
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
      if (id > 0) {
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
  for (const std::string& orphan : orphans) streams_.RemoveEntry(orphan);
}

ResultCode Store::Load(const TreeContent& content, std::string& problem) {
  problem.clear();
  knownVersion_ = -1;
  WriteTransaction transaction(database_);
  int result = transaction.Begin();
  if (result != SQLITE_OK) {
    problem = "the store cannot be written";
    return CodeOfSqliteResult(result);
  }
  StreamWork work;
  ResultCode code = LoadInTransaction(content, problem, work);
  if (code == kSuccess) {
    result = transaction.Commit();
    if (result != SQLITE_OK) {
      problem = "the load could not be committed";
      code = CodeOfSqliteResult(result);
    }
  }
  if (code != kSuccess) {
    transaction.Rollback();
    // Definitions the load made are gone with it.
    attributes_.clear();
    for (const std::int64_t id : work.created) streams_.Remove(id);
    return code;
  }
  if (!content.context.empty()) context_ = content.context;
  return kSuccess;
}

ResultCode Store::LoadInTransaction(const TreeContent& content, std::string& problem,
                                    StreamWork& work) {
  auto sqlFailure = [&](int result) {
    problem = std::string("the database failed: ") + sqlite3_errstr(result);
    return CodeOfSqliteResult(result);
  };
  auto databaseFailure = [&](ResultCode code) {
    problem = "the database failed (code " + std::to_string(code) + ")";
    return code;
  };

  if (!content.context.empty()) {
    client::ObjectName context;
    const ResultCode code = client::ResolveObjectName(content.context, "", context);
    if (code != kSuccess) {
      problem = "context " + Quoted(content.context) + " " + DescribeNameProblem(code);
      return code;
    }
    Statement update;
    int result =
        update.Prepare(database_.handle(), "UPDATE meta SET value = ? WHERE key = 'context'");
    if (result != SQLITE_OK) return sqlFailure(result);
    update.BindText(1, content.context);
    result = update.Step();
    if (result != SQLITE_DONE) return sqlFailure(result);
  }

  Statement addSchema;
  int result = addSchema.Prepare(database_.handle(),
                                 "INSERT INTO attribute_schema(name, folded_name, syntax_id, "
                                 "builtin) VALUES (?, ?, ?, 0)");
  if (result != SQLITE_OK) return sqlFailure(result);
  for (const ContentSchemaEntry& entry : content.schema) {
    const std::string where = "schema entry " + Quoted(entry.name);
    if (!IsValidText(entry.name, directory::kAttributeNameBytes - 1)) {
      problem = where + ": not a valid attribute name";
      return kInvalidValue;
    }
    if (SyntaxName(entry.syntaxId).empty()) {
      problem = where + ": unknown syntax";
      return directory::kUnknownSyntax;
    }
    AttributeRow existing;
    bool known = false;
    const ResultCode code = FindAttribute(entry.name, existing, known);
    if (code != kSuccess) return databaseFailure(code);
    if (known) {
      if (existing.syntaxId == entry.syntaxId) continue;
      problem = where + ": " + Quoted(existing.name) + " is already of syntax " +
                std::string(SyntaxName(existing.syntaxId));
      return kSyntaxMismatch;
    }
    addSchema.BindText(1, entry.name);
    addSchema.BindText(2, client::AsciiFold(entry.name));
    addSchema.BindInt64(3, entry.syntaxId);
    result = addSchema.Step();
    addSchema.Reset();
    if (result != SQLITE_DONE) return sqlFailure(result);
  }

  Statement addObject;
  result = addObject.Prepare(database_.handle(),
                             "INSERT INTO objects(distinguished_name, folded_name, value_key, "
                             "base_class) VALUES (?, ?, ?, ?)");
  if (result != SQLITE_OK) return sqlFailure(result);
  for (const ContentObject& object : content.objects) {
    std::string where = "object " + Quoted(object.name);
    client::ObjectName name;
    ResultCode code = client::ParseDistinguishedName(object.name, name);
    if (code != kSuccess) {
      problem = where + " " + DescribeNameProblem(code) +
                " (objects are named by typed distinguished names, such as CN=Name.O=Org)";
      return code;
    }
    if (!IsValidText(object.baseClass, directory::kClassNameBytes - 1)) {
      problem = where + ": not a valid class name: " + Quoted(object.baseClass);
      return kInvalidValue;
    }
    const std::string distinguishedName = client::FormatName(name);
    addObject.BindText(1, distinguishedName);
    addObject.BindText(2, client::AsciiFold(distinguishedName));
    addObject.BindText(3, client::ValueKey(name));
    addObject.BindText(4, object.baseClass);
    result = addObject.Step();
    addObject.Reset();
    if (IsConstraintFailure(result)) {
      problem = where + ": the name is used twice";
      return kInvalidValue;
    }
    if (result != SQLITE_DONE) return sqlFailure(result);
    const std::int64_t objectId = sqlite3_last_insert_rowid(database_.handle());

    std::set<std::string> attributesSeen;
    for (const ContentAttribute& given : object.attributes) {
      const std::string at = where + ": attribute " + Quoted(given.name);
      AttributeRow attribute;
      bool known = false;
      code = FindAttribute(given.name, attribute, known);
      if (code != kSuccess) return databaseFailure(code);
      if (!known) {
        problem = at + " is not in the schema";
        return kUnknownAttribute;
      }
      if (!attributesSeen.insert(client::AsciiFold(given.name)).second) {
        problem = at + " is given twice";
        return kInvalidValue;
      }
      if (attribute.syntaxId == client::kSyntaxStream && given.values.size() > 1) {
        problem = at + " holds one stream, not " + std::to_string(given.values.size());
        return kInvalidValue;
      }
      std::set<std::string> valuesSeen;
      for (std::size_t i = 0; i < given.values.size(); ++i) {
        const ContentValue& value = given.values[i];
        const std::string which = at + ", value " + std::to_string(i + 1);
        if (!KindFitsSyntax(value.kind, attribute.syntaxId)) {
          problem = which + " is not of syntax " + std::string(SyntaxName(attribute.syntaxId));
          return kSyntaxMismatch;
        }
        client::Value stored;
        switch (value.kind) {
          case ContentValue::Kind::kText:
          case ContentValue::Kind::kBytes:
            stored = value.bytes;
            break;
          case ContentValue::Kind::kInteger:
            if (value.integer < INT32_MIN || value.integer > INT32_MAX) {
              problem = which + " does not fit a 32-bit signed integer";
              return kInvalidValue;
            }
            stored = IntegerValue(value.integer);
            break;
          case ContentValue::Kind::kStream:
            break;
        }
        if (client::CheckValue(attribute.syntaxId, stored) != kSuccess) {
          problem = which + " holds a NUL byte";
          return kInvalidValue;
        }
        if (!valuesSeen.insert(stored).second) {
          problem = which + " is given twice";
          return kInvalidValue;
        }
        const std::size_t streamsBefore = work.created.size();
        code = AddValue(objectId, attribute, stored, work);
        if (code != kSuccess) return databaseFailure(code);
        if (work.created.size() > streamsBefore &&
            !streams_.Replace(work.created.back(), value.bytes)) {
          problem = which + ": the stream file could not be written in " + streams_.path();
          return kStreamFailed;
        }
      }
    }
  }
  return kSuccess;
}

ResultCode Store::Dump(const std::optional<std::string>& objectName, TreeContent& content,
                       std::string& problem) {
  content = TreeContent();
  problem.clear();
  ReadTransaction transaction(database_);
  int result = transaction.Begin();
  if (result != SQLITE_OK) return CodeOfSqliteResult(result);

  std::vector<ObjectRow> objects;
  if (objectName) {
    ObjectRow object;
    const ResultCode code = FindObject(*objectName, object);
    if (code != kSuccess) return code;
    objects.push_back(std::move(object));
  } else {
    content.context = context_;
    Statement all;
    result = all.Prepare(database_.handle(),
                         "SELECT id, distinguished_name, base_class FROM objects ORDER BY id");
    if (result != SQLITE_OK) return CodeOfSqliteResult(result);
    while ((result = all.Step()) == SQLITE_ROW) {
      objects.push_back({all.ColumnInt64(0), all.ColumnBytes(1), all.ColumnBytes(2)});
    }
    if (result != SQLITE_DONE) return CodeOfSqliteResult(result);
  }

  std::vector<std::int64_t> schemaUsed;
  for (const ObjectRow& object : objects) {
    ContentObject dumped;
    const ResultCode code = DumpObject(object, dumped, schemaUsed, problem);
    if (code != kSuccess) return code;
    content.objects.push_back(std::move(dumped));
  }

  Statement schema;
  result = schema.Prepare(database_.handle(),
                          "SELECT id, name, syntax_id FROM attribute_schema WHERE builtin = 0 "
                          "ORDER BY id");
  if (result != SQLITE_OK) return CodeOfSqliteResult(result);
  while ((result = schema.Step()) == SQLITE_ROW) {
    const std::int64_t id = schema.ColumnInt64(0);
    const bool used = std::find(schemaUsed.begin(), schemaUsed.end(), id) != schemaUsed.end();
    if (objectName && !used) continue;
    content.schema.push_back(
        {schema.ColumnBytes(1), static_cast<std::uint32_t>(schema.ColumnInt64(2))});
  }
  return result == SQLITE_DONE ? kSuccess : CodeOfSqliteResult(result);
}

ResultCode Store::DumpObject(const ObjectRow& object, ContentObject& dumped,
                             std::vector<std::int64_t>& schemaUsed, std::string& problem) {
  dumped.name = object.distinguishedName;
  dumped.baseClass = object.baseClass;
  Statement values;
  int result = values.Prepare(database_.handle(),
                              "SELECT a.id, a.name, a.syntax_id, v.value, "
                              "(SELECT s.id FROM streams s WHERE s.object_id = v.object_id AND "
                              "s.attribute_id = v.attribute_id) "
                              "FROM attribute_values v JOIN attribute_schema a "
                              "ON a.id = v.attribute_id WHERE v.object_id = ? ORDER BY v.id");
  if (result != SQLITE_OK) return CodeOfSqliteResult(result);
  values.BindInt64(1, object.id);
  std::vector<std::int64_t> attributeIds;
  while ((result = values.Step()) == SQLITE_ROW) {
    const std::int64_t attributeId = values.ColumnInt64(0);
    const auto syntaxId = static_cast<std::uint32_t>(values.ColumnInt64(2));
    const std::string bytes = values.ColumnBytes(3);
    auto position = std::find(attributeIds.begin(), attributeIds.end(), attributeId);
    if (position == attributeIds.end()) {
      attributeIds.push_back(attributeId);
      dumped.attributes.push_back({values.ColumnBytes(1), {}});
      position = attributeIds.end() - 1;
      if (std::find(schemaUsed.begin(), schemaUsed.end(), attributeId) == schemaUsed.end()) {
        schemaUsed.push_back(attributeId);
      }
    }
    ContentAttribute& attribute = dumped.attributes[position - attributeIds.begin()];
    ContentValue value;
    if (IsTextSyntax(syntaxId)) {
      value.kind = ContentValue::Kind::kText;
      value.bytes = bytes;
    } else if (syntaxId == client::kSyntaxInteger && bytes.size() == 4) {
      value.kind = ContentValue::Kind::kInteger;
      value.integer = IntegerOfValue(bytes);
    } else if (syntaxId == client::kSyntaxOctetString) {
      value.kind = ContentValue::Kind::kBytes;
      value.bytes = bytes;
    } else if (syntaxId == client::kSyntaxStream) {
      value.kind = ContentValue::Kind::kStream;
      const std::int64_t streamId = values.ColumnInt64(4);
      if (streamId != 0 && !streams_.ReadAll(streamId, value.bytes)) {
        problem = "the stream of " + Quoted(attribute.name) + " of " +
                  Quoted(object.distinguishedName) + " cannot be read from " + streams_.path();
        return kStreamFailed;
      }
    } else {
      problem = "a value of " + Quoted(attribute.name) + " of " + Quoted(object.distinguishedName) +
                " is damaged";
      return kStoreCorrupt;
    }
    attribute.values.push_back(std::move(value));
  }
  return result == SQLITE_DONE ? kSuccess : CodeOfSqliteResult(result);
}

}  // namespace dsvalcpy::store
