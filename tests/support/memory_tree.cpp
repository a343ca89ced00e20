/*
 * Keeps a directory tree in memory: a schema, a list of objects, and for each object its
 * attributes with their values and, for stream attributes, a memory file. Reading, modifying and
 * opening streams all go through FindObject to resolve a name against the default context, then
 * through FindDefinition to turn an attribute name into an index into the schema. Modify works on
 * a copy that ApplyChange edits change by change, so an object takes all of the changes or none.
 * The tree owns the stream descriptors as plain integers, so closing them is done by hand wherever
 * an attribute goes.
 */
#include "tests/support/memory_tree.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "client/builtin_schema.h"
#include "client/syntax_ids.h"
#include "client/value_format.h"
#include "directory/ascii_case.h"

namespace dsvalcpy::client {
namespace {

using directory::kNoSuchAttribute;
using directory::kNoSuchValue;
using directory::kSuccess;

// A negative number marks an attribute that has no stream.
void CloseStream(int stream) {
  if (stream >= 0) ::close(stream);
}

}  // namespace

MemoryTree::MemoryTree(std::string defaultContext) : defaultContext_(std::move(defaultContext)) {
  for (const AttributeDefinition& definition : BuiltinSchema()) {
    schema_.push_back({std::string(definition.name), definition.syntaxId});
  }
}

// Attribute copies share a descriptor number, as Modify's working copy does, so closing is left to
// the tree and not to the attribute.
MemoryTree::~MemoryTree() {
  for (Object& object : objects_) {
    for (Attribute& attribute : object.attributes) CloseStream(attribute.stream);
  }
}

// Names are compared without regard to ASCII case, so one differing only in case from a known name
// is refused with kBadArgument. Definitions are only ever appended, which keeps the indexes stored
// in attributes valid.
ResultCode MemoryTree::DefineAttribute(std::string_view name, std::uint32_t syntaxId) {
  if (name.empty() || FindDefinition(name) != schema_.size()) return kBadArgument;
  if (!IsKnownSyntax(syntaxId)) return kUnknownSyntax;
  schema_.push_back({std::string(name), syntaxId});
  return kSuccess;
}

ResultCode MemoryTree::AddObject(std::string_view distinguishedName, std::string_view baseClass) {
  ObjectName name;
  const ResultCode result = ParseDistinguishedName(distinguishedName, name);
  if (result != kSuccess) return result;
  if (baseClass.empty()) return kBadArgument;
  for (const Object& object : objects_) {
    if (NameMatches(name, object.name)) return kBadArgument;
  }
  // The text is made before `name` is moved into the new object, as the move may leave `name`
  // empty.
  std::string formatted = FormatName(name);
  objects_.push_back({std::move(name), std::move(formatted), std::string(baseClass), {}});
  return kSuccess;
}

// `object` is set only on success. It points into `objects_`, so it must not be kept across
// AddObject, which may move the elements.
ResultCode MemoryTree::FindObject(std::string_view objectName, Object*& object) {
  ObjectName name;
  ResultCode result = ResolveObjectName(objectName, defaultContext_, name);
  if (result != kSuccess) return result;
  std::vector<std::string> candidates;
  candidates.reserve(objects_.size());
  // The candidates keep the order of `objects_`, so the index that SelectObject returns serves for
  // both.
  for (const Object& candidate : objects_) candidates.push_back(candidate.distinguishedName);
  std::size_t index = 0;
  result = SelectObject(name, candidates, index);
  if (result != kSuccess) return result;
  object = &objects_[index];
  return kSuccess;
}

// Returns schema_.size() for an unknown name; callers must test for that before they use the
// result as an index.
std::size_t MemoryTree::FindDefinition(std::string_view name) const {
  for (std::size_t i = 0; i < schema_.size(); ++i) {
    if (directory::AsciiEqualFold(schema_[i].name, name)) return i;
  }
  return schema_.size();
}

// The name is only completed from the default context; whether such an object exists is not
// checked.
ResultCode MemoryTree::FullName(std::string_view objectName, std::string& fullName) {
  return FullNameFromRoot(objectName, defaultContext_, fullName);
}

ResultCode MemoryTree::ReadObjectInfo(std::string_view objectName, ObjectSummary& summary) {
  Object* object = nullptr;
  const ResultCode result = FindObject(objectName, object);
  if (result != kSuccess) return result;
  summary.distinguishedName = object->distinguishedName;
  summary.baseClass = object->baseClass;
  return kSuccess;
}

// Results follow the order of `attributeNames` and carry the schema's spelling of each name.
// Attributes the object lacks are left out, and kNoSuchAttribute comes back only when none of
// those asked for was found.
ResultCode MemoryTree::Read(std::string_view objectName,
                            const std::vector<std::string>& attributeNames,
                            std::vector<AttributeValues>& attributes) {
  attributes.clear();
  Object* object = nullptr;
  const ResultCode result = FindObject(objectName, object);
  if (result != kSuccess) return result;
  for (const std::string& attributeName : attributeNames) {
    const std::size_t definition = FindDefinition(attributeName);
    // A name no schema defines is no attribute an object could lack: a typing mistake
    // read as "absent" would clear the destination and report success.
    if (definition == schema_.size()) {
      attributes.clear();
      return kUnknownAttribute;
    }
    for (const Attribute& attribute : object->attributes) {
      if (attribute.definition == definition && !attribute.values.empty()) {
        attributes.push_back(
            {schema_[definition].name, schema_[definition].syntaxId, attribute.values});
      }
    }
  }
  return attributes.empty() ? kNoSuchAttribute : kSuccess;
}

// Edits only the working copy and `created`, the list of descriptors made during this modify.
// After a failure the copy may be half changed, so the caller has to discard it and close what
// `created` lists.
ResultCode MemoryTree::ApplyChange(const Change& change, std::vector<Attribute>& attributes,
                                   std::vector<int>& created) const {
  const std::size_t definition = FindDefinition(change.attributeName);
  if (definition == schema_.size()) {
    // No object holds a value of an attribute the schema does not know: there is nothing to
    // clear, but nothing can be added either.
    return change.kind == directory::kChangeRemoveAttribute ? kSuccess : kUnknownAttribute;
  }
  auto held = std::find_if(attributes.begin(), attributes.end(),
                           [&](const Attribute& a) { return a.definition == definition; });

  if (change.kind == directory::kChangeRemoveAttribute) {
    if (held == attributes.end()) return kSuccess;
    // A stream made earlier in this modify goes now; one that was there before goes only
    // when the whole modify has succeeded.
    auto made = std::find(created.begin(), created.end(), held->stream);
    if (held->stream >= 0 && made != created.end()) {
      CloseStream(held->stream);
      // Taken off the list so that a later failing change does not make Modify close the same
      // descriptor twice.
      created.erase(made);
    }
    attributes.erase(held);
    return kSuccess;
  }
  if (change.kind != directory::kChangeAddValue) return kBadChangeKind;

  const std::uint32_t syntaxId = schema_[definition].syntaxId;
  if (change.syntaxId != syntaxId) return kSyntaxMismatch;
  const ResultCode result = CheckValue(syntaxId, change.value);
  if (result != kSuccess) return result;
  if (held == attributes.end()) {
    attributes.push_back({definition, {}, -1});
    // push_back may have moved the elements, so the iterator is taken again.
    held = attributes.end() - 1;
  }
  // Adding a value that is already held succeeds and changes nothing, so the list has no
  // duplicates.
  if (std::find(held->values.begin(), held->values.end(), change.value) != held->values.end()) {
    return kSuccess;
  }
  // An attribute has one memory file however many values it gets. It counts as unwritten until
  // OpenStream opens it for writing.
  if (syntaxId == kSyntaxStream && held->stream < 0) {
    const int stream = ::memfd_create("dsvalcpy-stream", MFD_CLOEXEC);
    if (stream < 0) return kStreamFailed;
    held->stream = stream;
    held->unwritten = true;
    created.push_back(stream);
  }
  held->values.push_back(change.value);
  return kSuccess;
}

ResultCode MemoryTree::Modify(std::string_view objectName, const std::vector<Change>& changes) {
  Object* object = nullptr;
  ResultCode result = FindObject(objectName, object);
  if (result != kSuccess) return result;

  // The changes go to a copy, which replaces the object's attributes only when every change
  // has succeeded.
  std::vector<Attribute> attributes = object->attributes;
  std::vector<int> created;
  for (const Change& change : changes) {
    result = ApplyChange(change, attributes, created);
    if (result != kSuccess) {
      // Only the streams made here are closed; those the object had before still belong to it.
      for (int stream : created) CloseStream(stream);
      return result;
    }
  }
  for (const Attribute& before : object->attributes) {
    if (before.stream < 0) continue;
    // Comparing numbers is enough: an old stream stays open until this point, so one created after
    // a removal in the same modify cannot have been given its number.
    const bool kept = std::any_of(attributes.begin(), attributes.end(),
                                  [&](const Attribute& a) { return a.stream == before.stream; });
    if (!kept) CloseStream(before.stream);
  }
  object->attributes = std::move(attributes);
  return kSuccess;
}

// The handle is a descriptor the tree keeps no record of, so its holder must close it. It stays
// usable after the attribute is removed, since the memory file lasts until its last descriptor is
// closed.
ResultCode MemoryTree::OpenStream(std::string_view objectName, std::string_view attributeName,
                                  std::uint32_t mode, directory::StreamHandle& handle) {
  if (mode != directory::kStreamModeRead && mode != directory::kStreamModeWrite) {
    return kBadStreamMode;
  }
  Object* object = nullptr;
  const ResultCode result = FindObject(objectName, object);
  if (result != kSuccess) return result;
  const std::size_t definition = FindDefinition(attributeName);
  if (definition == schema_.size()) return kUnknownAttribute;
  if (schema_[definition].syntaxId != kSyntaxStream) return kSyntaxMismatch;
  for (Attribute& attribute : object->attributes) {
    if (attribute.definition != definition || attribute.stream < 0) continue;
    // A stream that was never opened for writing reads as having no value, not as an empty stream.
    if (mode == directory::kStreamModeRead && attribute.unwritten) return kNoSuchValue;
    // Opening the memory file anew, rather than duplicating its descriptor, gives the handle
    // a position of its own, at the start, whatever other handles on the stream have done.
    const std::string path = "/proc/self/fd/" + std::to_string(attribute.stream);
    // There is no O_TRUNC, so opening for writing keeps the bytes already there.
    const int flags = (mode == directory::kStreamModeRead ? O_RDONLY : O_RDWR) | O_CLOEXEC;
    const int opened = ::open(path.c_str(), flags);
    if (opened < 0) return kStreamFailed;
    // Cleared only once the open has worked; from then on reads succeed, even if nothing gets
    // written.
    if (mode == directory::kStreamModeWrite) attribute.unwritten = false;
    handle = opened;
    return kSuccess;
  }
  return kNoSuchValue;
}

}  // namespace dsvalcpy::client
