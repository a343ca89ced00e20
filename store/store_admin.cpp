/*
 * Copies single streams out of and into an open store, lists the store's schema, and turns one
 * object or the whole store into a TreeContent. The database holds rows and stream ids while the
 * bytes of a stream sit in a file found by its id, so the methods ask the database for an id first
 * and go to the stream folder second. Database reads run in a read transaction; replacing a stream
 * runs in a write transaction that stays open until the file is in place.
 */
#include "store/store_admin.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "client/syntax_ids.h"
#include "client/value_format.h"
#include "store/quoted.h"
#include "store/syntax_names.h"

namespace dsvalcpy::store {
namespace {

using client::kStreamFailed;
using directory::kNoSuchValue;
using directory::kSuccess;

// Puts a stored integer back together from its first four bytes, lowest byte first: FE FF FF FF
// becomes 0xFFFFFFFE, which is -2. The value must hold at least four bytes; DumpObject lets only
// values of exactly four through.
std::int64_t IntegerOfValue(const std::string& value) {
  std::uint32_t bits = 0;
  // Where char is signed, a byte of 0x80 or more would be sign-extended without the cast and
  // overwrite the bits gathered before it.
  for (int i = 3; i >= 0; --i) bits = (bits << 8) | static_cast<unsigned char>(value[i]);
  // The step through 32 signed bits carries the sign into the wider result; without it the -2
  // above would come out as 4294967294.
  return static_cast<std::int32_t>(bits);
}

}  // namespace

ResultCode StoreAdmin::GetStream(std::string_view objectName, std::string_view attributeName,
                                 std::string& bytes) {
  std::int64_t streamId = 0;
  {
    // The block limits the transaction to the lookup of the id, so a long read of the file does
    // not hold it open.
    ReadTransaction transaction(store_.database());
    const int result = transaction.Begin();
    if (result != SQLITE_OK) return CodeOfSqliteResult(result);
    const ResultCode code = store_.FindStream(objectName, attributeName, streamId);
    if (code != kSuccess) return code;
  }
  // The empty file of a stream nobody has written yet is no content: copied out, it would
  // become an empty stream wherever it went. Looked at before the file is read, as a run's
  // reader does: the marker goes only once written content has the file's name.
  if (store_.streams().IsUnwritten(streamId)) return kStreamUnwritten;
  return store_.streams().ReadAll(streamId, bytes) ? kSuccess : kStreamFailed;
}

ResultCode StoreAdmin::PutStream(std::string_view objectName, std::string_view attributeName,
                                 std::string_view bytes) {
  // Stands ahead of the first step that can fail, so it has been done on every way out of this
  // method.
  store_.changeLists().Distrust();
  // The write lock keeps the removal of orphan files (at another process's open) away while
  // the new content is staged beside the stream's file.
  WriteTransaction transaction(store_.database());
  int result = transaction.Begin();
  if (result != SQLITE_OK) return CodeOfSqliteResult(result);
  std::int64_t streamId = 0;
  // For a stream that exists already this lookup is all the database work there is: no row
  // changes, and the transaction serves as the lock around the file.
  ResultCode code = store_.FindStream(objectName, attributeName, streamId);
  StreamWork work;
  if (code == kNoSuchValue) {
    // An object without the stream gets its value, and with it the stream.
    ObjectRow object;
    AttributeRow attribute;
    bool known = false;
    code = store_.FindObject(objectName, object);
    if (code == kSuccess) code = store_.FindAttribute(attributeName, attribute, known);
    if (code == kSuccess) code = store_.AddValue(object.id, attribute, client::Value(), work);
    if (code != kSuccess) return code;
    // AddValue reports the id of a stream it made in work.created. With no id there is no file to
    // write to, although the lookup above found no stream either.
    if (work.created.empty()) return kStoreCorrupt;
    streamId = work.created.front();
  } else if (code != kSuccess) {
    return code;
  }
  // The file is replaced before the commit, so a new stream's row is never committed ahead of its
  // content.
  if (!store_.streams().Replace(streamId, bytes)) return kStreamFailed;
  // The rename (and a new stream's file) is on disk before the commit: a power cut after
  // dstree has exited cannot leave the old content under the name, or a committed stream
  // without its file.
  if (!store_.streams().SyncFolder()) return kStreamFailed;
  result = transaction.Commit();
  if (result != SQLITE_OK) {
    // Only a stream made by this call loses its file, since its row was not committed. A stream
    // that was there before keeps its row and still needs the file.
    if (!work.created.empty()) store_.streams().Remove(streamId);
    return CodeOfSqliteResult(result);
  }
  return kSuccess;
}

ResultCode StoreAdmin::Schema(std::vector<SchemaAttribute>& attributes) {
  // The list is emptied before anything can fail, so a caller never sees entries of an earlier
  // call. After a failure part way it may hold some of the rows, and only kSuccess means it is
  // complete.
  attributes.clear();
  ReadTransaction transaction(store_.database());
  int result = transaction.Begin();
  if (result != SQLITE_OK) return CodeOfSqliteResult(result);
  Statement all;
  result = all.Prepare(store_.database().handle(),
                       "SELECT name, syntax_id, builtin FROM attribute_schema "
                       "ORDER BY builtin DESC, id");
  if (result != SQLITE_OK) return CodeOfSqliteResult(result);
  while ((result = all.Step()) == SQLITE_ROW) {
    attributes.push_back({all.ColumnBytes(0), static_cast<std::uint32_t>(all.ColumnInt64(1)),
                          all.ColumnInt64(2) != 0});
  }
  // The loop ends on SQLITE_DONE as well as on an error, so the last result has to tell a full
  // list from one cut short.
  return result == SQLITE_DONE ? kSuccess : CodeOfSqliteResult(result);
}

// Collects the objects first, then their values, then the schema entries, all in one read
// transaction so that the three agree with each other. A failure can leave part of the tree in
// `content`, which is of use only with kSuccess. `problem` is filled by DumpObject alone and stays
// empty when a lookup or a statement here fails.
ResultCode StoreAdmin::Dump(const std::optional<std::string>& objectName, TreeContent& content,
                            std::string& problem) {
  content = TreeContent();
  problem.clear();
  ReadTransaction transaction(store_.database());
  int result = transaction.Begin();
  if (result != SQLITE_OK) return CodeOfSqliteResult(result);

  std::vector<ObjectRow> objects;
  if (objectName) {
    ObjectRow object;
    const ResultCode code = store_.FindObject(*objectName, object);
    if (code != kSuccess) return code;
    objects.push_back(std::move(object));
  } else {
    content.context = store_.context();
    Statement all;
    result = all.Prepare(store_.database().handle(),
                         "SELECT id, distinguished_name, base_class FROM objects ORDER BY id");
    if (result != SQLITE_OK) return CodeOfSqliteResult(result);
    while ((result = all.Step()) == SQLITE_ROW) {
      objects.push_back({all.ColumnInt64(0), all.ColumnBytes(1), all.ColumnBytes(2)});
    }
    if (result != SQLITE_DONE) return CodeOfSqliteResult(result);
  }

  // Shared by the DumpObject calls below: each adds the ids of the attributes it meets, and an id
  // goes in once.
  std::vector<std::int64_t> schemaUsed;
  for (const ObjectRow& object : objects) {
    ContentObject dumped;
    const ResultCode code = DumpObject(object, dumped, schemaUsed, problem);
    if (code != kSuccess) return code;
    content.objects.push_back(std::move(dumped));
  }

  Statement schema;
  result = schema.Prepare(store_.database().handle(),
                          "SELECT id, name, syntax_id FROM attribute_schema WHERE builtin = 0 "
                          "ORDER BY id");
  if (result != SQLITE_OK) return CodeOfSqliteResult(result);
  while ((result = schema.Step()) == SQLITE_ROW) {
    const std::int64_t id = schema.ColumnInt64(0);
    const bool used = std::find(schemaUsed.begin(), schemaUsed.end(), id) != schemaUsed.end();
    // A dump of one object that uses attribute 12 leaves out the store's own attribute 11, while a
    // dump of the whole store lists both, even if no object uses 11. Built-in ids may be in
    // schemaUsed too, but the query has already left them out.
    if (objectName && !used) continue;
    content.schema.push_back(
        {schema.ColumnBytes(1), static_cast<std::uint32_t>(schema.ColumnInt64(2))});
  }
  return result == SQLITE_DONE ? kSuccess : CodeOfSqliteResult(result);
}

// Reads an object's values in the order of their ids and groups them by attribute, attributes
// standing in the order of their first value. `dumped` must come in without attributes, as the
// positions counted here start at 0.
ResultCode StoreAdmin::DumpObject(const ObjectRow& object, ContentObject& dumped,
                                  std::vector<std::int64_t>& schemaUsed, std::string& problem) {
  dumped.name = object.distinguishedName;
  dumped.baseClass = object.baseClass;
  Statement values;
  int result = values.Prepare(store_.database().handle(),
                              "SELECT a.id, a.name, a.syntax_id, v.value, "
                              "(SELECT s.id FROM streams s WHERE s.object_id = v.object_id AND "
                              "s.attribute_id = v.attribute_id) "
                              "FROM attribute_values v JOIN attribute_schema a "
                              "ON a.id = v.attribute_id WHERE v.object_id = ? ORDER BY v.id");
  if (result != SQLITE_OK) return CodeOfSqliteResult(result);
  values.BindInt64(1, object.id);
  // Runs parallel to dumped.attributes: the id at one position belongs to the attribute at the
  // same position. Values of attributes 4, 9 and 4 give the ids {4, 9}, and the third value joins
  // the first at position 0.
  std::vector<std::int64_t> attributeIds;
  while ((result = values.Step()) == SQLITE_ROW) {
    const std::int64_t attributeId = values.ColumnInt64(0);
    const auto syntaxId = static_cast<std::uint32_t>(values.ColumnInt64(2));
    const std::string bytes = values.ColumnBytes(3);
    auto position = std::find(attributeIds.begin(), attributeIds.end(), attributeId);
    if (position == attributeIds.end()) {
      attributeIds.push_back(attributeId);
      dumped.attributes.push_back({values.ColumnBytes(1), {}});
      // The push_back may have moved the ids to new memory, so the iterator from the search cannot
      // be used any more.
      position = attributeIds.end() - 1;
      if (std::find(schemaUsed.begin(), schemaUsed.end(), attributeId) == schemaUsed.end()) {
        schemaUsed.push_back(attributeId);
      }
    }
    // Taken anew for each row, because adding an attribute on a later row can move the others and
    // leave an old reference dangling.
    ContentAttribute& attribute = dumped.attributes[position - attributeIds.begin()];
    ContentValue value;
    if (client::IsTextSyntax(syntaxId)) {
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
      // The subquery gives NULL where no stream row belongs to the value, and SQLite reads NULL as
      // the integer 0. Stream ids start at 1, so 0 means there is no file to look at.
      const std::int64_t streamId = values.ColumnInt64(4);
      // A dump loaded back would turn a stream nobody has written yet into a written, empty
      // one; no dump is made rather than one that says what the store does not hold.
      if (streamId != 0 && store_.streams().IsUnwritten(streamId)) {
        problem = "the stream of " + Quoted(attribute.name) + " of " +
                  Quoted(object.distinguishedName) +
                  " is not written yet (a run is writing it, or one was stopped before it "
                  "wrote it); nothing was dumped";
        return kStreamUnwritten;
      }
      if (streamId != 0 && !store_.streams().ReadAll(streamId, value.bytes)) {
        problem = "the stream of " + Quoted(attribute.name) + " of " +
                  Quoted(object.distinguishedName) + " cannot be read from " +
                  store_.streams().path();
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
