/*
 * Turns object and attribute names into database rows and reads the values and stream ids behind
 * them. The connection's lookups build on each other: a name resolves to an object row, an
 * attribute name to a schema row, and the two ids together select values or a stream. The store's
 * reads first apply a held clear, then run these lookups inside one read transaction. A successful
 * read of attributes also leaves their ids in `attributesLastRead_` for the clear that may follow.
 */
#include <cstdint>
#include <utility>

#include "client/object_name.h"
#include "client/syntax_ids.h"
#include "directory/ascii_case.h"
#include "store/store.h"
#include "store/store_connection.h"

namespace dsvalcpy::store {
namespace {

using client::kStreamFailed;
using client::kSyntaxMismatch;
using client::kUnknownAttribute;
using directory::kNoSuchAttribute;
using directory::kNoSuchValue;
using directory::kSuccess;

}  // namespace

// The value key only narrows the search: several objects may share one, so every match is
// collected and client::SelectObject picks among them or returns a code. `object` is written only
// on success.
ResultCode StoreConnection::FindObject(std::string_view objectName, ObjectRow& object) {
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
    // Kept in step with `rows`, so the index chosen among the candidates also picks the row.
    candidates.push_back(rows.back().distinguishedName);
  }
  // A failed step also ends the loop; checking here keeps the selection from being made on a
  // partial list.
  if (result != SQLITE_DONE) return CodeOfSqliteResult(result);
  std::size_t index = 0;
  code = client::SelectObject(name, candidates, index);
  if (code != kSuccess) return code;
  object = std::move(rows[index]);
  return kSuccess;
}

// An unknown name is kSuccess with `found` false, so callers must test both. Schema rows are
// remembered by folded name, so two spellings that differ only in ASCII case share one entry.
ResultCode StoreConnection::FindAttribute(std::string_view attributeName, AttributeRow& attribute,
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
  // Only names that were found are remembered. A miss asks the database again, so an attribute
  // defined later is still seen. Load calls ForgetAttributes after a rollback because entries
  // cached here may describe definitions that were undone.
  attributes_.emplace(std::move(folded), attribute);
  return kSuccess;
}

// No rows is a success with `values` empty. After a failed step `values` may hold the rows read so
// far, so use it only on kSuccess.
ResultCode StoreConnection::ValuesOf(std::int64_t objectId, std::int64_t attributeId,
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

// A `streamId` of 0 with kSuccess means the object has no stream for this attribute; callers test
// for it.
ResultCode StoreConnection::StreamOf(std::int64_t objectId, std::int64_t attributeId,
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

// The code tells the cases apart: kUnknownAttribute for a name outside the schema, kSyntaxMismatch
// for an attribute that holds no streams, kNoSuchValue when the object simply has none.
ResultCode StoreConnection::FindStream(std::string_view objectName, std::string_view attributeName,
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

ResultCode Store::FullName(std::string_view objectName, std::string& fullName) {
  return client::FullNameFromRoot(objectName, connection_.context(), fullName);
}

ResultCode Store::ReadObjectInfo(std::string_view objectName, client::ObjectSummary& summary) {
  // Done before the read transaction begins; if it fails, nothing is read.
  if (const ResultCode held = ApplyHeldClear(); held != kSuccess) return held;
  ReadTransaction transaction(connection_.database());
  const int result = transaction.Begin();
  if (result != SQLITE_OK) return CodeOfSqliteResult(result);
  ObjectRow object;
  const ResultCode code = connection_.FindObject(objectName, object);
  if (code != kSuccess) return code;
  summary.distinguishedName = std::move(object.distinguishedName);
  summary.baseClass = std::move(object.baseClass);
  return kSuccess;
}

// Attributes without values are left out of the result: of three known names where one has two
// values and the others none, one entry comes back. If none has values, the result is
// kNoSuchAttribute.
ResultCode Store::Read(std::string_view objectName, const std::vector<std::string>& attributeNames,
                       std::vector<client::AttributeValues>& attributes) {
  attributes.clear();
  // Emptied before anything can fail, and filled again only at the end, so a failed read leaves no
  // ids from an earlier one.
  attributesLastRead_.clear();
  if (const ResultCode held = ApplyHeldClear(); held != kSuccess) return held;
  ReadTransaction transaction(connection_.database());
  const int result = transaction.Begin();
  if (result != SQLITE_OK) return CodeOfSqliteResult(result);
  ObjectRow object;
  ResultCode code = connection_.FindObject(objectName, object);
  if (code != kSuccess) return code;
  std::vector<std::int64_t> ids;  // of the attributes read with values
  for (const std::string& attributeName : attributeNames) {
    AttributeRow attribute;
    bool known = false;
    code = connection_.FindAttribute(attributeName, attribute, known);
    if (code != kSuccess) return code;
    // A name no schema defines is no attribute an object could lack: a typing mistake
    // read as "absent" would clear the destination and report success.
    if (!known) {
      // Drops what earlier names in the list had already gathered.
      attributes.clear();
      return client::kUnknownAttribute;
    }
    // Carries the schema's spelling of the name, not the caller's.
    client::AttributeValues read{attribute.name, attribute.syntaxId, {}};
    code = connection_.ValuesOf(object.id, attribute.id, read.values);
    if (code != kSuccess) return code;
    if (attribute.syntaxId == client::kSyntaxStream && !read.values.empty()) {
      // A stream whose file is gone, or cannot be opened for reading (its permissions were
      // changed), was damaged outside the store. Refusing the read keeps a run from clearing
      // its destination for a stream it could not copy.
      std::int64_t streamId = 0;
      code = connection_.StreamOf(object.id, attribute.id, streamId);
      if (code != kSuccess) return code;
      // The open is only a test; the content is not read here.
      if (streamId == 0 || !connection_.streams().Open(streamId, false).IsOpen()) {
        return kStreamFailed;
      }
    }
    if (!read.values.empty()) {
      attributes.push_back(std::move(read));
      // `ids` stays parallel to `attributes`, one id for each entry.
      ids.push_back(attribute.id);
    }
  }
  if (attributes.empty()) return kNoSuchAttribute;
  // A clear of one of these that comes next waits for their adds (HoldClear).
  attributesLastRead_ = std::move(ids);
  return kSuccess;
}

}  // namespace dsvalcpy::store
