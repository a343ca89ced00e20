#include <cstdint>

#include "client/syntax_ids.h"
#include "store/store_connection.h"

namespace dsvalcpy::store {
namespace {

using client::kStreamFailed;
using directory::kSuccess;

}  // namespace

ResultCode StoreConnection::AddValue(std::int64_t objectId, const AttributeRow& attribute,
                                     const client::Value& value, StreamWork& work) {
  const ValueSlot slot{objectId, attribute.id};
  if (changeLists_.KnownPresent(slot, value, work.slots)) return kSuccess;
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

ResultCode StoreConnection::RemoveAttribute(std::int64_t objectId, const AttributeRow& attribute,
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

// A removed stream's file goes only once the removal is durable, not merely committed (with
// synchronous NORMAL a commit reaches the disk at the next sync of the log); a new stream's
// file was made before its commit (AddValue). A crash in between leaves a file that no
// stream owns, removed at the next open.
void StoreConnection::FinishStreamWork(const StreamWork& work) {
  droppedStreams_.insert(droppedStreams_.end(), work.removed.begin(), work.removed.end());
}

bool StoreConnection::SyncCommits() {
  if (!database_.SyncCommits()) return false;
  for (const std::int64_t id : droppedStreams_) streams_.Remove(id);
  droppedStreams_.clear();
  return true;
}

StoreConnection::~StoreConnection() {
  if (!droppedStreams_.empty()) (void)SyncCommits();
}

}  // namespace dsvalcpy::store
