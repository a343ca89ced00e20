#include "store/store_admin.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <utility>

#include "client/object_name.h"
#include "client/syntax_ids.h"
#include "client/value_format.h"
#include "directory/ascii_case.h"
#include "store/quoted.h"
#include "store/store_format.h"
#include "store/syntax_names.h"

namespace dsvalcpy::store {
namespace {

using client::kInvalidValue;
using client::kStreamFailed;
using client::kSyntaxMismatch;
using client::kUnknownAttribute;
using directory::kNoSuchValue;
using directory::kSuccess;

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

std::string DescribeNameProblem(ResultCode code) {
  return code == client::kNameTooLong ? "is too long" : "is not a well-formed name";
}

bool IsConstraintFailure(int sqliteResult) { return (sqliteResult & 0xff) == SQLITE_CONSTRAINT; }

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

}  // namespace

ResultCode StoreAdmin::GetStream(std::string_view objectName, std::string_view attributeName,
                                 std::string& bytes) {
  std::int64_t streamId = 0;
  {
    ReadTransaction transaction(store_.database_);
    const int result = transaction.Begin();
    if (result != SQLITE_OK) return CodeOfSqliteResult(result);
    const ResultCode code = store_.FindStream(objectName, attributeName, streamId);
    if (code != kSuccess) return code;
  }
  return store_.streams_.ReadAll(streamId, bytes) ? kSuccess : kStreamFailed;
}

ResultCode StoreAdmin::PutStream(std::string_view objectName, std::string_view attributeName,
                                 std::string_view bytes) {
  store_.knownVersion_ = -1;
  // The write lock keeps the removal of orphan files (at another process's open) away while
  // the new content is staged beside the stream's file.
  WriteTransaction transaction(store_.database_);
  int result = transaction.Begin();
  if (result != SQLITE_OK) return CodeOfSqliteResult(result);
  std::int64_t streamId = 0;
  ResultCode code = store_.FindStream(objectName, attributeName, streamId);
  Store::StreamWork work;
  if (code == kNoSuchValue) {
    // An object without the stream gets its value, and with it the stream.
    Store::ObjectRow object;
    Store::AttributeRow attribute;
    bool known = false;
    code = store_.FindObject(objectName, object);
    if (code == kSuccess) code = store_.FindAttribute(attributeName, attribute, known);
    if (code == kSuccess) code = store_.AddValue(object.id, attribute, client::Value(), work);
    if (code != kSuccess) return code;
    if (work.created.empty()) return kStoreCorrupt;
    streamId = work.created.front();
  } else if (code != kSuccess) {
    return code;
  }
  if (!store_.streams_.Replace(streamId, bytes)) return kStreamFailed;
  result = transaction.Commit();
  if (result != SQLITE_OK) {
    if (!work.created.empty()) store_.streams_.Remove(streamId);
    return CodeOfSqliteResult(result);
  }
  return kSuccess;
}

ResultCode StoreAdmin::Load(const TreeContent& content, std::string& problem, LoadMode mode) {
  problem.clear();
  store_.knownVersion_ = -1;
  // What this connection knew of values may be wrong once the load has cleared an object.
  store_.knownValues_.clear();
  store_.lastAddsObject_ = 0;
  store_.lastAddsCount_ = 0;
  WriteTransaction transaction(store_.database_);
  int result = transaction.Begin();
  if (result != SQLITE_OK) {
    problem = "the store cannot be written";
    return CodeOfSqliteResult(result);
  }
  Store::StreamWork work;
  ResultCode code = LoadInTransaction(content, mode, problem, work);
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
    store_.attributes_.clear();
    for (const std::int64_t id : work.created) store_.streams_.Remove(id);
    return code;
  }
  // The streams of replaced objects are gone with the commit, and now their files.
  store_.FinishStreamWork(work);
  if (!content.context.empty()) store_.context_ = content.context;
  return kSuccess;
}

ResultCode StoreAdmin::Schema(std::vector<SchemaAttribute>& attributes) {
  attributes.clear();
  ReadTransaction transaction(store_.database_);
  int result = transaction.Begin();
  if (result != SQLITE_OK) return CodeOfSqliteResult(result);
  Statement all;
  result = all.Prepare(store_.database_.handle(),
                       "SELECT name, syntax_id, builtin FROM attribute_schema "
                       "ORDER BY builtin DESC, id");
  if (result != SQLITE_OK) return CodeOfSqliteResult(result);
  while ((result = all.Step()) == SQLITE_ROW) {
    attributes.push_back({all.ColumnBytes(0), static_cast<std::uint32_t>(all.ColumnInt64(1)),
                          all.ColumnInt64(2) != 0});
  }
  return result == SQLITE_DONE ? kSuccess : CodeOfSqliteResult(result);
}

ResultCode StoreAdmin::ClearObject(std::int64_t objectId, const std::string& baseClass,
                                   Store::StreamWork& work) {
  Statement streams;
  int result = streams.Prepare(store_.database_.handle(),
                               "SELECT id FROM streams WHERE object_id = ? ORDER BY id");
  if (result != SQLITE_OK) return CodeOfSqliteResult(result);
  streams.BindInt64(1, objectId);
  while ((result = streams.Step()) == SQLITE_ROW) work.removed.push_back(streams.ColumnInt64(0));
  if (result != SQLITE_DONE) return CodeOfSqliteResult(result);
  for (const char* sql : {"DELETE FROM streams WHERE object_id = ?",
                          "DELETE FROM attribute_values WHERE object_id = ?"}) {
    Statement clear;
    result = clear.Prepare(store_.database_.handle(), sql);
    if (result != SQLITE_OK) return CodeOfSqliteResult(result);
    clear.BindInt64(1, objectId);
    result = clear.Step();
    if (result != SQLITE_DONE) return CodeOfSqliteResult(result);
  }
  // The name stays as the store spells it, whatever case the file gives it in.
  Statement update;
  result =
      update.Prepare(store_.database_.handle(), "UPDATE objects SET base_class = ? WHERE id = ?");
  if (result != SQLITE_OK) return CodeOfSqliteResult(result);
  update.BindText(1, baseClass);
  update.BindInt64(2, objectId);
  result = update.Step();
  return result == SQLITE_DONE ? kSuccess : CodeOfSqliteResult(result);
}

// Run once every object of the load is in, so that a file may list a container after the
// objects in it.
ResultCode StoreAdmin::CheckContainers(const TreeContent& content, std::string& problem) {
  Statement find;
  int result =
      find.Prepare(store_.database_.handle(), "SELECT 1 FROM objects WHERE folded_name = ?");
  if (result != SQLITE_OK) return CodeOfSqliteResult(result);
  for (const ContentObject& object : content.objects) {
    client::ObjectName name;
    const ResultCode code = client::ParseDistinguishedName(object.name, name);
    if (code != kSuccess) {  // refused before it was loaded
      problem = "object " + Quoted(object.name) + " " + DescribeNameProblem(code);
      return code;
    }
    if (name.components.size() < 2) continue;  // at the root
    client::ObjectName container;
    container.components.assign(name.components.begin() + 1, name.components.end());
    const std::string containerName = client::FormatName(container);
    find.BindText(1, directory::AsciiFold(containerName));
    result = find.Step();
    find.Reset();
    if (result == SQLITE_DONE) {
      problem = "object " + Quoted(object.name) + ": its container " + Quoted(containerName) +
                " is neither in the store nor in the file";
      return directory::kNoSuchObject;
    }
    if (result != SQLITE_ROW) return CodeOfSqliteResult(result);
  }
  return kSuccess;
}

ResultCode StoreAdmin::LoadInTransaction(const TreeContent& content, LoadMode mode,
                                         std::string& problem, Store::StreamWork& work) {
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
    int result = update.Prepare(store_.database_.handle(),
                                "UPDATE meta SET value = ? WHERE key = 'context'");
    if (result != SQLITE_OK) return sqlFailure(result);
    update.BindText(1, content.context);
    result = update.Step();
    if (result != SQLITE_DONE) return sqlFailure(result);
  }

  Statement addSchema;
  int result = addSchema.Prepare(store_.database_.handle(),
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
      return client::kUnknownSyntax;
    }
    Store::AttributeRow existing;
    bool known = false;
    const ResultCode code = store_.FindAttribute(entry.name, existing, known);
    if (code != kSuccess) return databaseFailure(code);
    if (known) {
      if (existing.syntaxId == entry.syntaxId) continue;
      problem = where + ": " + Quoted(existing.name) + " is already of syntax " +
                std::string(SyntaxName(existing.syntaxId));
      return kSyntaxMismatch;
    }
    addSchema.BindText(1, entry.name);
    addSchema.BindText(2, directory::AsciiFold(entry.name));
    addSchema.BindInt64(3, entry.syntaxId);
    result = addSchema.Step();
    addSchema.Reset();
    if (result != SQLITE_DONE) return sqlFailure(result);
  }

  Statement addObject;
  result = addObject.Prepare(store_.database_.handle(),
                             "INSERT INTO objects(distinguished_name, folded_name, value_key, "
                             "base_class) VALUES (?, ?, ?, ?)");
  if (result != SQLITE_OK) return sqlFailure(result);
  Statement findObject;
  result = findObject.Prepare(store_.database_.handle(),
                              "SELECT id, distinguished_name FROM objects WHERE folded_name = ?");
  if (result != SQLITE_OK) return sqlFailure(result);
  std::set<std::string> namesSeen;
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
    const std::string foldedName = directory::AsciiFold(distinguishedName);
    if (!namesSeen.insert(foldedName).second) {
      problem = where + ": the name is used twice in the file";
      return kInvalidValue;
    }
    std::int64_t objectId = 0;
    findObject.BindText(1, foldedName);
    result = findObject.Step();
    std::string storedName;
    if (result == SQLITE_ROW) {
      objectId = findObject.ColumnInt64(0);
      storedName = findObject.ColumnBytes(1);
    }
    findObject.Reset();
    if (result != SQLITE_ROW && result != SQLITE_DONE) return sqlFailure(result);
    if (objectId != 0 && mode == LoadMode::kAdd) {
      problem = where + ": the store holds this object already, as " + Quoted(storedName) +
                " (load --replace replaces it)";
      return kInvalidValue;
    }
    if (objectId != 0) {
      code = ClearObject(objectId, object.baseClass, work);
      if (code != kSuccess) return databaseFailure(code);
    } else {
      addObject.BindText(1, distinguishedName);
      addObject.BindText(2, foldedName);
      addObject.BindText(3, client::ValueKey(name));
      addObject.BindText(4, object.baseClass);
      result = addObject.Step();
      addObject.Reset();
      if (IsConstraintFailure(result)) return databaseFailure(kStoreCorrupt);  // looked up above
      if (result != SQLITE_DONE) return sqlFailure(result);
      objectId = sqlite3_last_insert_rowid(store_.database_.handle());
    }

    std::set<std::string> attributesSeen;
    for (const ContentAttribute& given : object.attributes) {
      const std::string at = where + ": attribute " + Quoted(given.name);
      Store::AttributeRow attribute;
      bool known = false;
      code = store_.FindAttribute(given.name, attribute, known);
      if (code != kSuccess) return databaseFailure(code);
      if (!known) {
        problem = at + " is not in the schema";
        return kUnknownAttribute;
      }
      if (!attributesSeen.insert(directory::AsciiFold(given.name)).second) {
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
        code = store_.AddValue(objectId, attribute, stored, work);
        if (code != kSuccess) return databaseFailure(code);
        if (work.created.size() > streamsBefore &&
            !store_.streams_.Replace(work.created.back(), value.bytes)) {
          problem = which + ": the stream file could not be written in " + store_.streams_.path();
          return kStreamFailed;
        }
      }
    }
  }
  return CheckContainers(content, problem);
}

ResultCode StoreAdmin::Dump(const std::optional<std::string>& objectName, TreeContent& content,
                            std::string& problem) {
  content = TreeContent();
  problem.clear();
  ReadTransaction transaction(store_.database_);
  int result = transaction.Begin();
  if (result != SQLITE_OK) return CodeOfSqliteResult(result);

  std::vector<Store::ObjectRow> objects;
  if (objectName) {
    Store::ObjectRow object;
    const ResultCode code = store_.FindObject(*objectName, object);
    if (code != kSuccess) return code;
    objects.push_back(std::move(object));
  } else {
    content.context = store_.context_;
    Statement all;
    result = all.Prepare(store_.database_.handle(),
                         "SELECT id, distinguished_name, base_class FROM objects ORDER BY id");
    if (result != SQLITE_OK) return CodeOfSqliteResult(result);
    while ((result = all.Step()) == SQLITE_ROW) {
      objects.push_back({all.ColumnInt64(0), all.ColumnBytes(1), all.ColumnBytes(2)});
    }
    if (result != SQLITE_DONE) return CodeOfSqliteResult(result);
  }

  std::vector<std::int64_t> schemaUsed;
  for (const Store::ObjectRow& object : objects) {
    ContentObject dumped;
    const ResultCode code = DumpObject(object, dumped, schemaUsed, problem);
    if (code != kSuccess) return code;
    content.objects.push_back(std::move(dumped));
  }

  Statement schema;
  result = schema.Prepare(store_.database_.handle(),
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

ResultCode StoreAdmin::DumpObject(const Store::ObjectRow& object, ContentObject& dumped,
                                  std::vector<std::int64_t>& schemaUsed, std::string& problem) {
  dumped.name = object.distinguishedName;
  dumped.baseClass = object.baseClass;
  Statement values;
  int result = values.Prepare(store_.database_.handle(),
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
      if (streamId != 0 && !store_.streams_.ReadAll(streamId, value.bytes)) {
        problem = "the stream of " + Quoted(attribute.name) + " of " +
                  Quoted(object.distinguishedName) + " cannot be read from " +
                  store_.streams_.path();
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
