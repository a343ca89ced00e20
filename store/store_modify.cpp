#include <cstdint>

#include "client/value_format.h"
#include "store/store.h"
#include "store/store_connection.h"

namespace dsvalcpy::store {
namespace {

using client::kBadChangeKind;
using client::kStreamFailed;
using client::kSyntaxMismatch;
using client::kUnknownAttribute;
using directory::kSuccess;

[[nodiscard]] ResultCode ApplyChange(StoreConnection& connection, std::int64_t objectId,
                                     const client::Change& change, StreamWork& work) {
  AttributeRow attribute;
  bool known = false;
  ResultCode code = connection.FindAttribute(change.attributeName, attribute, known);
  if (code != kSuccess) return code;
  if (!known) {
    // No object holds a value of an attribute the schema does not know: there is nothing
    // to remove, and nothing can be added.
    return change.kind == directory::kChangeRemoveAttribute ? kSuccess : kUnknownAttribute;
  }
  if (change.kind == directory::kChangeRemoveAttribute) {
    return connection.RemoveAttribute(objectId, attribute, work);
  }
  if (change.kind != directory::kChangeAddValue) return kBadChangeKind;
  if (change.syntaxId != attribute.syntaxId) return kSyntaxMismatch;
  code = client::CheckValue(attribute.syntaxId, change.value);
  if (code != kSuccess) return code;
  return connection.AddValue(objectId, attribute, change.value, work);
}

}  // namespace

ResultCode Store::Modify(std::string_view objectName, const std::vector<client::Change>& changes) {
  return ModifyRepeating(objectName, changes, 0);
}

ResultCode Store::ModifyRepeating(std::string_view objectName,
                                  const std::vector<client::Change>& changes,
                                  std::size_t repeated) {
  ChangeListCache& cache = connection_.changeLists();
  // What the last modify left is good for this one only; a failure below leaves nothing.
  cache.BeginModify();
  WriteTransaction transaction(connection_.database());
  int result = transaction.Begin();
  if (result != SQLITE_OK) return CodeOfSqliteResult(result);
  std::int64_t version = 0;
  ResultCode code = connection_.DataVersion(version);
  if (code != kSuccess) return code;
  cache.SeeDataVersion(version);
  ObjectRow object;
  code = connection_.FindObject(objectName, object);
  if (code != kSuccess) return code;
  const std::size_t skipped = cache.Skippable(object.id, repeated, changes.size());
  StreamWork work;
  auto dropCreatedFiles = [&] {
    for (const std::int64_t id : work.created) connection_.streams().Remove(id);
  };
  bool onlyAdds = true;
  for (std::size_t i = skipped; i < changes.size(); ++i) {
    const client::Change& change = changes[i];
    onlyAdds = onlyAdds && change.kind == directory::kChangeAddValue;
    ++changesApplied_;
    code = ApplyChange(connection_, object.id, change, work);
    if (code != kSuccess) {
      dropCreatedFiles();
      return code;  // the transaction rolls back: no change is kept
    }
  }
  // A new stream's file is on disk, by name, before the commit that says it is there.
  if (!work.created.empty() && !connection_.streams().SyncFolder()) {
    dropCreatedFiles();
    return kStreamFailed;
  }
  result = transaction.Commit();
  if (result != SQLITE_OK) {
    dropCreatedFiles();
    return CodeOfSqliteResult(result);
  }
  // A run commits once per value: the commits are synced together when the store closes.
  connection_.database().KeepLogAtClose();
  // Our own commit leaves this connection's data version as it was.
  cache.Committed(version, object.id, onlyAdds, changes.size(), work.slots);
  connection_.FinishStreamWork(work);
  return kSuccess;
}

}  // namespace dsvalcpy::store
