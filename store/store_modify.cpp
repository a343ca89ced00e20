#include <algorithm>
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

// Whether `changes` add values of the attribute `attributeId` and clear none of it: the adds
// a clear of it that is held waits for.
[[nodiscard]] ResultCode AddValuesOf(StoreConnection& connection,
                                     const std::vector<client::Change>& changes,
                                     std::int64_t attributeId, bool& adds) {
  adds = false;
  for (const client::Change& change : changes) {
    AttributeRow attribute;
    bool known = false;
    const ResultCode code = connection.FindAttribute(change.attributeName, attribute, known);
    if (code != kSuccess) return code;
    if (!known || attribute.id != attributeId) continue;
    if (change.kind != directory::kChangeAddValue) {
      adds = false;
      return kSuccess;
    }
    adds = true;
  }
  return kSuccess;
}

}  // namespace

ResultCode Store::Modify(std::string_view objectName, const std::vector<client::Change>& changes) {
  return ModifyRepeating(objectName, changes, 0);
}

ResultCode Store::ModifyRepeating(std::string_view objectName,
                                  const std::vector<client::Change>& changes,
                                  std::size_t repeated) {
  if (changes.size() == 1 && changes.front().kind == directory::kChangeRemoveAttribute) {
    bool held = false;
    const ResultCode code = HoldClear(objectName, changes.front(), held);
    if (code != kSuccess || held) return code;
  }
  return ApplyModify(objectName, changes, repeated);
}

ResultCode Store::HoldClear(std::string_view objectName, const client::Change& change, bool& held) {
  held = false;
  if (attributesLastRead_.empty()) return kSuccess;
  HeldClear clear;
  {
    ReadTransaction transaction(connection_.database());
    const int result = transaction.Begin();
    if (result != SQLITE_OK) return CodeOfSqliteResult(result);
    ObjectRow object;
    ResultCode code = connection_.FindObject(objectName, object);
    if (code != kSuccess) return code;
    bool known = false;
    code = connection_.FindAttribute(change.attributeName, clear.attribute, known);
    if (code != kSuccess) return code;
    // Only values the last Read gave are sure to be added again.
    if (!known || std::find(attributesLastRead_.begin(), attributesLastRead_.end(),
                            clear.attribute.id) == attributesLastRead_.end()) {
      return kSuccess;
    }
    clear.objectId = object.id;
  }
  // One clear is held at a time.
  const ResultCode code = ApplyHeldClear();
  if (code != kSuccess) return code;
  // As the clear's own modify would: what the last modify added is no list to extend.
  connection_.changeLists().BeginModify();
  heldClear_ = std::move(clear);
  attributesLastRead_.clear();
  held = true;
  return kSuccess;
}

// What the last modify left is good for the transaction begun here only; a failure after
// this leaves nothing. The cache learns the data version as this transaction sees it.
ResultCode Store::BeginWrite(WriteTransaction& transaction, std::int64_t& version) {
  ChangeListCache& cache = connection_.changeLists();
  cache.BeginModify();
  const int result = transaction.Begin();
  if (result != SQLITE_OK) return CodeOfSqliteResult(result);
  const ResultCode code = connection_.DataVersion(version);
  if (code != kSuccess) return code;
  cache.SeeDataVersion(version);
  return kSuccess;
}

ResultCode Store::ApplyHeldClear() {
  if (!heldClear_) return kSuccess;
  const HeldClear clear = std::move(*heldClear_);
  heldClear_.reset();
  WriteTransaction transaction(connection_.database());
  std::int64_t version = 0;
  ResultCode code = BeginWrite(transaction, version);
  if (code != kSuccess) return code;
  ChangeListCache& cache = connection_.changeLists();
  StreamWork work;
  ++changesApplied_;
  code = connection_.RemoveAttribute(clear.objectId, clear.attribute, work);
  if (code != kSuccess) return code;
  const int result = transaction.Commit();
  if (result != SQLITE_OK) return CodeOfSqliteResult(result);
  connection_.database().KeepLogAtClose();
  cache.Committed(version, clear.objectId, false, 1, work.slots);
  connection_.FinishStreamWork(work);
  return kSuccess;
}

ResultCode Store::ApplyModify(std::string_view objectName,
                              const std::vector<client::Change>& changes, std::size_t repeated) {
  WriteTransaction transaction(connection_.database());
  std::int64_t version = 0;
  ResultCode code = BeginWrite(transaction, version);
  if (code != kSuccess) return code;
  ChangeListCache& cache = connection_.changeLists();
  // A modify that fails before its changes leaves a held clear held.
  ObjectRow object;
  code = connection_.FindObject(objectName, object);
  if (code != kSuccess) return code;
  bool withHeldClear = false;
  if (heldClear_) {
    bool adds = false;
    code = AddValuesOf(connection_, changes, heldClear_->attribute.id, adds);
    if (code != kSuccess) return code;
    withHeldClear = adds && heldClear_->objectId == object.id;
    if (!withHeldClear) {
      // These are not the adds the clear waits for: it goes first, on its own.
      transaction.Rollback();
      code = ApplyHeldClear();
      if (code != kSuccess) return code;
      return ApplyModify(objectName, changes, repeated);
    }
  }
  const std::size_t skipped = cache.Skippable(object.id, repeated, changes.size());
  StreamWork work;
  auto dropCreatedFiles = [&] {
    for (const std::int64_t id : work.created) connection_.streams().Remove(id);
  };
  // The held clear and the first adds of the attribute in one transaction: no reader sees
  // the object without its values in between.
  if (withHeldClear) {
    ++changesApplied_;
    code = connection_.RemoveAttribute(object.id, heldClear_->attribute, work);
    if (code != kSuccess) return code;
  }
  bool onlyAdds = true;
  for (std::size_t i = skipped; i < changes.size(); ++i) {
    const client::Change& change = changes[i];
    onlyAdds = onlyAdds && change.kind == directory::kChangeAddValue;
    ++changesApplied_;
    code = ApplyChange(connection_, object.id, change, work);
    if (code != kSuccess) {
      dropCreatedFiles();
      return code;  // the transaction rolls back: no change is kept, a held clear stays held
    }
  }
  // A new stream's file is on disk, by name, before the commit that says it is there.
  if (!work.created.empty() && !connection_.streams().SyncFolder()) {
    dropCreatedFiles();
    return kStreamFailed;
  }
  const int result = transaction.Commit();
  if (result != SQLITE_OK) {
    dropCreatedFiles();
    return CodeOfSqliteResult(result);
  }
  if (withHeldClear) heldClear_.reset();
  // A run commits once per value: the commits are synced together when the store closes.
  connection_.database().KeepLogAtClose();
  // Our own commit leaves this connection's data version as it was.
  cache.Committed(version, object.id, onlyAdds, changes.size(), work.slots);
  connection_.FinishStreamWork(work);
  return kSuccess;
}

}  // namespace dsvalcpy::store
