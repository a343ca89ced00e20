// dstree's load: tree content into the store in one transaction, checked step by step, with
// the first problem described for the user.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "client/object_name.h"
#include "client/syntax_ids.h"
#include "client/value_format.h"
#include "directory/ascii_case.h"
#include "store/quoted.h"
#include "store/store_admin.h"
#include "store/store_connection.h"
#include "store/syntax_names.h"

namespace dsvalcpy::store {
namespace {

using client::kInvalidValue;
using client::kStreamFailed;
using client::kSyntaxMismatch;
using client::kUnknownAttribute;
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

std::string DescribeNameProblem(ResultCode code) {
  return code == client::kNameTooLong ? "is too long" : "is not a well-formed name";
}

bool IsConstraintFailure(int sqliteResult) { return (sqliteResult & 0xff) == SQLITE_CONSTRAINT; }

// Whether a tree file's value of this kind can be a value of the syntax.
bool KindFitsSyntax(ContentValue::Kind kind, std::uint32_t syntaxId) {
  switch (kind) {
    case ContentValue::Kind::kText:
      return client::IsTextSyntax(syntaxId);
    case ContentValue::Kind::kInteger:
      return syntaxId == client::kSyntaxInteger;
    case ContentValue::Kind::kBytes:
      return syntaxId == client::kSyntaxOctetString;
    case ContentValue::Kind::kStream:
      return syntaxId == client::kSyntaxStream;
  }
  return false;
}

// One load under way: the connection it writes through, where its first problem is told,
// and the stream files it makes and removes.
struct LoadRun {
  StoreConnection& store;
  std::string& problem;
  StreamWork& work;
};

[[nodiscard]] ResultCode SqlFailure(LoadRun& run, int result) {
  run.problem = std::string("the database failed: ") + sqlite3_errstr(result);
  return CodeOfSqliteResult(result);
}

[[nodiscard]] ResultCode DatabaseFailure(LoadRun& run, ResultCode code) {
  run.problem = "the database failed (code " + std::to_string(code) + ")";
  return code;
}

// The statements that find and add the load's objects, prepared once for all of them.
struct ObjectStatements {
  Statement add;
  Statement find;
};

// The content's context becomes the store's default context, when it names one.
[[nodiscard]] ResultCode LoadContext(LoadRun& run, const std::string& contextName) {
  if (contextName.empty()) return kSuccess;
  client::ObjectName context;
  const ResultCode code = client::ResolveObjectName(contextName, "", context);
  if (code != kSuccess) {
    run.problem = "context " + Quoted(contextName) + " " + DescribeNameProblem(code);
    return code;
  }
  Statement update;
  int result = update.Prepare(run.store.database().handle(),
                              "UPDATE meta SET value = ? WHERE key = 'context'");
  if (result != SQLITE_OK) return SqlFailure(run, result);
  update.BindText(1, contextName);
  result = update.Step();
  if (result != SQLITE_DONE) return SqlFailure(run, result);
  return kSuccess;
}

// The schema entries the store does not know are defined; those it knows must agree.
[[nodiscard]] ResultCode LoadSchema(LoadRun& run, const std::vector<ContentSchemaEntry>& schema) {
  Statement addSchema;
  int result = addSchema.Prepare(run.store.database().handle(),
                                 "INSERT INTO attribute_schema(name, folded_name, syntax_id, "
                                 "builtin) VALUES (?, ?, ?, 0)");
  if (result != SQLITE_OK) return SqlFailure(run, result);
  for (const ContentSchemaEntry& entry : schema) {
    const std::string where = "schema entry " + Quoted(entry.name);
    if (!IsValidText(entry.name, directory::kAttributeNameBytes - 1)) {
      run.problem = where + ": not a valid attribute name";
      return kInvalidValue;
    }
    if (SyntaxName(entry.syntaxId).empty()) {
      run.problem = where + ": unknown syntax";
      return client::kUnknownSyntax;
    }
    AttributeRow existing;
    bool known = false;
    const ResultCode code = run.store.FindAttribute(entry.name, existing, known);
    if (code != kSuccess) return DatabaseFailure(run, code);
    if (known) {
      if (existing.syntaxId == entry.syntaxId) continue;
      run.problem = where + ": " + Quoted(existing.name) + " is already of syntax " +
                    std::string(SyntaxName(existing.syntaxId));
      return kSyntaxMismatch;
    }
    addSchema.BindText(1, entry.name);
    addSchema.BindText(2, directory::AsciiFold(entry.name));
    addSchema.BindInt64(3, entry.syntaxId);
    result = addSchema.Step();
    addSchema.Reset();
    if (result != SQLITE_DONE) return SqlFailure(run, result);
  }
  return kSuccess;
}

// Empties the object `objectId` of its values and streams and gives it `baseClass`.
[[nodiscard]] ResultCode ClearObject(StoreConnection& store, std::int64_t objectId,
                                     const std::string& baseClass, StreamWork& work) {
  Statement streams;
  int result = streams.Prepare(store.database().handle(),
                               "SELECT id FROM streams WHERE object_id = ? ORDER BY id");
  if (result != SQLITE_OK) return CodeOfSqliteResult(result);
  streams.BindInt64(1, objectId);
  while ((result = streams.Step()) == SQLITE_ROW) work.removed.push_back(streams.ColumnInt64(0));
  if (result != SQLITE_DONE) return CodeOfSqliteResult(result);
  for (const char* sql : {"DELETE FROM streams WHERE object_id = ?",
                          "DELETE FROM attribute_values WHERE object_id = ?"}) {
    Statement clear;
    result = clear.Prepare(store.database().handle(), sql);
    if (result != SQLITE_OK) return CodeOfSqliteResult(result);
    clear.BindInt64(1, objectId);
    result = clear.Step();
    if (result != SQLITE_DONE) return CodeOfSqliteResult(result);
  }
  // The name stays as the store spells it, whatever case the file gives it in.
  Statement update;
  result =
      update.Prepare(store.database().handle(), "UPDATE objects SET base_class = ? WHERE id = ?");
  if (result != SQLITE_OK) return CodeOfSqliteResult(result);
  update.BindText(1, baseClass);
  update.BindInt64(2, objectId);
  result = update.Step();
  return result == SQLITE_DONE ? kSuccess : CodeOfSqliteResult(result);
}

// The object as the store will hold it: one the store holds already is refused (kAdd) or
// emptied and given the file's class (kReplace); any other is added. `objectId` is its id.
[[nodiscard]] ResultCode PlaceObject(LoadRun& run, ObjectStatements& statements,
                                     const ContentObject& object, const client::ObjectName& name,
                                     const std::string& foldedName, LoadMode mode,
                                     const std::string& where, std::int64_t& objectId) {
  objectId = 0;
  statements.find.BindText(1, foldedName);
  int result = statements.find.Step();
  std::string storedName;
  if (result == SQLITE_ROW) {
    objectId = statements.find.ColumnInt64(0);
    storedName = statements.find.ColumnBytes(1);
  }
  statements.find.Reset();
  if (result != SQLITE_ROW && result != SQLITE_DONE) return SqlFailure(run, result);
  if (objectId != 0 && mode == LoadMode::kAdd) {
    run.problem = where + ": the store holds this object already, as " + Quoted(storedName) +
                  " (load --replace replaces it)";
    return kInvalidValue;
  }
  if (objectId != 0) {
    const ResultCode code = ClearObject(run.store, objectId, object.baseClass, run.work);
    return code == kSuccess ? kSuccess : DatabaseFailure(run, code);
  }
  statements.add.BindText(1, client::FormatName(name));
  statements.add.BindText(2, foldedName);
  statements.add.BindText(3, client::ValueKey(name));
  statements.add.BindText(4, object.baseClass);
  result = statements.add.Step();
  statements.add.Reset();
  if (IsConstraintFailure(result)) return DatabaseFailure(run, kStoreCorrupt);  // looked up above
  if (result != SQLITE_DONE) return SqlFailure(run, result);
  objectId = sqlite3_last_insert_rowid(run.store.database().handle());
  return kSuccess;
}

// One value of an attribute the schema knows, checked against the attribute and the values
// before it, added with its stream's content.
[[nodiscard]] ResultCode LoadValue(LoadRun& run, std::int64_t objectId,
                                   const AttributeRow& attribute, const ContentValue& value,
                                   const std::string& which, std::set<std::string>& valuesSeen) {
  if (!KindFitsSyntax(value.kind, attribute.syntaxId)) {
    run.problem = which + " is not of syntax " + std::string(SyntaxName(attribute.syntaxId));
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
        run.problem = which + " does not fit a 32-bit signed integer";
        return kInvalidValue;
      }
      stored = IntegerValue(value.integer);
      break;
    case ContentValue::Kind::kStream:
      break;
  }
  if (client::CheckValue(attribute.syntaxId, stored) != kSuccess) {
    run.problem = which + " holds a NUL byte";
    return kInvalidValue;
  }
  if (!valuesSeen.insert(stored).second) {
    run.problem = which + " is given twice";
    return kInvalidValue;
  }
  const std::size_t streamsBefore = run.work.created.size();
  const ResultCode code = run.store.AddValue(objectId, attribute, stored, run.work);
  if (code != kSuccess) return DatabaseFailure(run, code);
  if (run.work.created.size() > streamsBefore &&
      !run.store.streams().Replace(run.work.created.back(), value.bytes)) {
    run.problem = which + ": the stream file could not be written in " + run.store.streams().path();
    return kStreamFailed;
  }
  return kSuccess;
}

// One attribute of an object: in the schema, given once, one stream at most, every value.
[[nodiscard]] ResultCode LoadAttribute(LoadRun& run, std::int64_t objectId,
                                       const ContentAttribute& given, const std::string& where,
                                       std::set<std::string>& attributesSeen) {
  const std::string at = where + ": attribute " + Quoted(given.name);
  AttributeRow attribute;
  bool known = false;
  const ResultCode code = run.store.FindAttribute(given.name, attribute, known);
  if (code != kSuccess) return DatabaseFailure(run, code);
  if (!known) {
    run.problem = at + " is not in the schema";
    return kUnknownAttribute;
  }
  if (!attributesSeen.insert(directory::AsciiFold(given.name)).second) {
    run.problem = at + " is given twice";
    return kInvalidValue;
  }
  if (attribute.syntaxId == client::kSyntaxStream && given.values.size() > 1) {
    run.problem = at + " holds one stream, not " + std::to_string(given.values.size());
    return kInvalidValue;
  }
  std::set<std::string> valuesSeen;
  for (std::size_t i = 0; i < given.values.size(); ++i) {
    const std::string which = at + ", value " + std::to_string(i + 1);
    const ResultCode loaded =
        LoadValue(run, objectId, attribute, given.values[i], which, valuesSeen);
    if (loaded != kSuccess) return loaded;
  }
  return kSuccess;
}

// One object: its name and class checked, its name not given before, placed, its values.
[[nodiscard]] ResultCode LoadObject(LoadRun& run, ObjectStatements& statements,
                                    const ContentObject& object, LoadMode mode,
                                    std::set<std::string>& namesSeen) {
  const std::string where = "object " + Quoted(object.name);
  client::ObjectName name;
  ResultCode code = client::ParseDistinguishedName(object.name, name);
  if (code != kSuccess) {
    run.problem = where + " " + DescribeNameProblem(code) +
                  " (objects are named by typed distinguished names, such as CN=Name.O=Org)";
    return code;
  }
  if (!IsValidText(object.baseClass, directory::kClassNameBytes - 1)) {
    run.problem = where + ": not a valid class name: " + Quoted(object.baseClass);
    return kInvalidValue;
  }
  const std::string foldedName = directory::AsciiFold(client::FormatName(name));
  if (!namesSeen.insert(foldedName).second) {
    run.problem = where + ": the name is used twice in the file";
    return kInvalidValue;
  }
  std::int64_t objectId = 0;
  code = PlaceObject(run, statements, object, name, foldedName, mode, where, objectId);
  if (code != kSuccess) return code;
  std::set<std::string> attributesSeen;
  for (const ContentAttribute& given : object.attributes) {
    code = LoadAttribute(run, objectId, given, where, attributesSeen);
    if (code != kSuccess) return code;
  }
  return kSuccess;
}

[[nodiscard]] ResultCode LoadObjects(LoadRun& run, const std::vector<ContentObject>& objects,
                                     LoadMode mode) {
  ObjectStatements statements;
  int result = statements.add.Prepare(run.store.database().handle(),
                                      "INSERT INTO objects(distinguished_name, folded_name, "
                                      "value_key, base_class) VALUES (?, ?, ?, ?)");
  if (result != SQLITE_OK) return SqlFailure(run, result);
  result =
      statements.find.Prepare(run.store.database().handle(),
                              "SELECT id, distinguished_name FROM objects WHERE folded_name = ?");
  if (result != SQLITE_OK) return SqlFailure(run, result);
  std::set<std::string> namesSeen;
  for (const ContentObject& object : objects) {
    const ResultCode code = LoadObject(run, statements, object, mode, namesSeen);
    if (code != kSuccess) return code;
  }
  return kSuccess;
}

// Run once every object of the load is in, so that a file may list a container after the
// objects in it.
[[nodiscard]] ResultCode CheckContainers(LoadRun& run, const std::vector<ContentObject>& objects) {
  Statement find;
  int result =
      find.Prepare(run.store.database().handle(), "SELECT 1 FROM objects WHERE folded_name = ?");
  if (result != SQLITE_OK) return CodeOfSqliteResult(result);
  for (const ContentObject& object : objects) {
    client::ObjectName name;
    const ResultCode code = client::ParseDistinguishedName(object.name, name);
    if (code != kSuccess) {  // refused before it was loaded
      run.problem = "object " + Quoted(object.name) + " " + DescribeNameProblem(code);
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
      run.problem = "object " + Quoted(object.name) + ": its container " + Quoted(containerName) +
                    " is neither in the store nor in the file";
      return directory::kNoSuchObject;
    }
    if (result != SQLITE_ROW) return CodeOfSqliteResult(result);
  }
  return kSuccess;
}

// The whole load inside its transaction, step by step; the first problem ends it.
[[nodiscard]] ResultCode LoadInTransaction(LoadRun& run, const TreeContent& content,
                                           LoadMode mode) {
  ResultCode code = LoadContext(run, content.context);
  if (code == kSuccess) code = LoadSchema(run, content.schema);
  if (code == kSuccess) code = LoadObjects(run, content.objects, mode);
  if (code == kSuccess) code = CheckContainers(run, content.objects);
  return code;
}

}  // namespace

ResultCode StoreAdmin::Load(const TreeContent& content, std::string& problem, LoadMode mode) {
  problem.clear();
  // What this connection knew of values may be wrong once the load has cleared an object.
  store_.changeLists().Forget();
  WriteTransaction transaction(store_.database());
  int result = transaction.Begin();
  if (result != SQLITE_OK) {
    problem = "the store cannot be written";
    return CodeOfSqliteResult(result);
  }
  StreamWork work;
  LoadRun run{store_, problem, work};
  ResultCode code = LoadInTransaction(run, content, mode);
  // Every new stream's file, its content renamed into place and its marker gone, is on disk
  // by name before the commit that adds the stream.
  if (code == kSuccess && !work.created.empty() && !store_.streams().SyncFolder()) {
    problem = "the stream files could not be synced in " + store_.streams().path();
    code = kStreamFailed;
  }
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
    store_.ForgetAttributes();
    for (const std::int64_t id : work.created) store_.streams().Remove(id);
    return code;
  }
  // The streams of replaced objects are gone with the commit, and their files once it is on
  // disk. The load is committed either way: a failed sync leaves them to a later open.
  store_.FinishStreamWork(work);
  (void)store_.SyncCommits();
  if (!content.context.empty()) store_.SetContext(content.context);
  return kSuccess;
}

}  // namespace dsvalcpy::store
