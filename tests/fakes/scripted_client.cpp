/*
 * Simulates a directory client library in memory, on objects with attributes and streams that a
 * test sets up. Each library call records itself, asks for a scripted result, then checks its
 * handles and arguments before it does any work. Reading goes from a context and an initialised
 * request buffer through NWDSRead to a reply buffer, which is walked name by name and value by
 * value. Changes are gathered in a buffer and applied to the objects by NWDSModifyObject. Contexts
 * and buffers stay in maps by handle, so misuse gives a kFake code and leaks can be listed.
 */
#include "tests/fakes/scripted_client.h"

#include <algorithm>
#include <cstring>

namespace dsvalcpy::fakes {

using directory::BufferHandle;
using directory::ContextHandle;
using directory::kAttributeNameBytes;
using directory::kClassNameBytes;
using directory::kDistinguishedNameBytes;
using directory::StreamHandle;

namespace {

// Folds only A to Z, so the result does not depend on the locale and bytes outside ASCII stay as
// they are.
std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) { return Lower(a) == Lower(b); }

std::string Number(std::int64_t value) { return std::to_string(value); }

// Copies `text` and its terminator into a field of `size` bytes, cutting it to fit.
void CopyTerminated(const std::string& text, char* field, std::size_t size) {
  // One byte is kept for the terminator: "abcdef" in a field of 5 becomes "abcd" with the zero at
  // index 4. `size` must be at least 1, since 0 - 1 would wrap to a huge length.
  const std::size_t length = std::min(text.size(), size - 1);
  std::memcpy(field, text.data(), length);
  field[length] = '\0';
}

}  // namespace

// GoogleTest finds this overload by its name and signature and uses it to show a change in a
// failed comparison, for example {kind 1, "Title", values {"a", "b"}}.
void PrintTo(const BufferedChange& change, std::ostream* out) {
  *out << "{kind " << change.kind << ", \"" << change.attribute << "\", values {";
  for (std::size_t i = 0; i < change.values.size(); ++i) {
    *out << (i == 0 ? "\"" : ", \"") << change.values[i] << "\"";
  }
  *out << "}}";
}

// --- The object model.

void ScriptedClient::AddObject(std::string name, std::string baseClass) {
  // Copied in a statement of its own: the order in which arguments are evaluated is not fixed, so
  // a copy made inside the call below could come after `name` was moved from.
  std::string distinguishedName = name;
  AddObject(std::move(name), std::move(baseClass), std::move(distinguishedName));
}

// Names are not checked for duplicates. FindObject returns the first match, so a second object of
// the same name is not reached by the calls that look it up.
void ScriptedClient::AddObject(std::string name, std::string baseClass,
                               std::string distinguishedName) {
  Object object;
  object.name = std::move(name);
  object.baseClass = std::move(baseClass);
  object.distinguishedName = std::move(distinguishedName);
  objects_.push_back(std::move(object));
}

// Replaces the whole attribute, its spelling and syntax included, when one of the same name in any
// case exists. An unknown object is ignored. With empty `values` the attribute stays in the
// object, but NWDSRead treats it as absent.
void ScriptedClient::SetAttribute(std::string_view objectName, std::string spelling,
                                  std::uint32_t syntaxId, std::vector<std::string> values) {
  Object* object = FindObject(objectName);
  if (object == nullptr) return;
  Attribute* attribute = FindAttribute(*object, spelling);
  if (attribute == nullptr) {
    object->attributes.push_back(Attribute{});
    attribute = &object->attributes.back();
  }
  *attribute = Attribute{std::move(spelling), syntaxId, std::move(values)};
}

// Gives an empty list for an unknown object, an unknown attribute and an attribute without values
// alike; Spelling tells the last of these from the others.
std::vector<std::string> ScriptedClient::Values(std::string_view objectName,
                                                std::string_view attribute) const {
  const Object* object = FindObject(objectName);
  if (object == nullptr) return {};
  const Attribute* found = FindAttribute(*object, attribute);
  return found == nullptr ? std::vector<std::string>{} : found->values;
}

// Still gives the stored spelling after NWDSModifyObject removed the attribute, because a removal
// clears only the values.
std::optional<std::string> ScriptedClient::Spelling(std::string_view objectName,
                                                    std::string_view attribute) const {
  const Object* object = FindObject(objectName);
  if (object == nullptr) return std::nullopt;
  const Attribute* found = FindAttribute(*object, attribute);
  if (found == nullptr) return std::nullopt;
  return found->spelling;
}

void ScriptedClient::SetStream(std::string_view objectName, std::string_view attribute,
                               std::string bytes) {
  // The object name is compared exactly and the attribute name without case, as FindObject and
  // FindAttribute do. NWDSOpenStream builds the same key, so the two must change together.
  const auto key = std::make_pair(std::string(objectName), Lower(attribute));
  for (auto& [streamKey, stream] : streams_) {
    // The shared string is overwritten in place, not exchanged for a new one, so a shared_ptr
    // handed out by NWDSOpenStream still leads to the current bytes.
    if (streamKey == key) {
      *stream = std::move(bytes);
      return;
    }
  }
  streams_.emplace_back(key, std::make_shared<std::string>(std::move(bytes)));
}

std::optional<std::string> ScriptedClient::Stream(std::string_view objectName,
                                                  std::string_view attribute) const {
  const auto key = std::make_pair(std::string(objectName), Lower(attribute));
  for (const auto& [streamKey, stream] : streams_) {
    if (streamKey == key) return *stream;
  }
  return std::nullopt;
}

void ScriptedClient::SetRawBaseClass(std::string_view objectName, std::string bytes) {
  if (Object* object = FindObject(objectName)) {
    // Only ever shortens. NWDSReadObjectInfo copies these bytes into a field of kClassNameBytes,
    // so the cap keeps that copy inside it. A value that fills the field without a zero byte gives
    // the caller a name with no terminator.
    bytes.resize(std::min(bytes.size(), kClassNameBytes));
    object->rawBaseClass = std::move(bytes);
  }
}

void ScriptedClient::SetRawDistinguishedName(std::string_view objectName, std::string bytes) {
  if (Object* object = FindObject(objectName)) {
    // The same cap as for the class name, here for the caller's block of kDistinguishedNameBytes.
    bytes.resize(std::min(bytes.size(), kDistinguishedNameBytes));
    object->rawDistinguishedName = std::move(bytes);
  }
}

// --- What happened.

std::vector<std::string> ScriptedClient::AttributeNamesGiven(std::string_view name) const {
  // The attribute name is the last argument of NWDSPutAttrName and NWDSPutChange and the
  // third of NWDSOpenStream; the log holds it quoted.
  const std::size_t index = name == "NWDSOpenStream" ? 2 : std::string_view::npos;
  std::vector<std::string> names;
  for (const Call& call : log().Named(name)) {
    // A call logged without arguments has no name to give, and back() on an empty list would be
    // undefined.
    if (call.args.empty()) continue;
    const std::string& quoted =
        index == std::string_view::npos ? call.args.back() : call.args.at(index);
    // Takes off just the outer quotes: "Title" with its quotes is 7 characters, so substr(1, 5)
    // gives Title. An argument logged without quotes is returned unchanged.
    names.push_back(
        quoted.size() >= 2 && quoted.front() == '"' ? quoted.substr(1, quoted.size() - 2) : quoted);
  }
  return names;
}

// NWDSReleaseBuf erases a buffer from the map, so whatever is left has not been released.
std::vector<BufferHandle> ScriptedClient::HeldBuffers() const {
  std::vector<BufferHandle> held;
  for (const auto& [handle, buffer] : buffers_) held.push_back(handle);
  return held;
}

std::vector<ContextHandle> ScriptedClient::OpenContexts() const {
  std::vector<ContextHandle> open;
  // Unlike buffers, released contexts stay in the map marked false, so they have to be filtered
  // out here.
  for (const auto& [handle, isOpen] : contexts_) {
    if (isOpen) open.push_back(handle);
  }
  return open;
}

// --- Helpers.

void ScriptedClient::Record(std::string name, std::vector<std::string> args) {
  // The log is the one descriptors_ holds, so the layer tag is what marks an entry as a client
  // call.
  descriptors_.Log().Record(Layer::kClient, std::move(name), std::move(args));
}

std::optional<ResultCode> ScriptedClient::Scripted(std::string_view name) {
  // No value means the call runs normally. A scripted 0 is still a value: the call then returns
  // success at once, without its usual work, and output arguments may stay unset.
  const auto result = faults.Next(name);
  if (!result) return std::nullopt;
  return static_cast<ResultCode>(*result);
}

bool ScriptedClient::ContextOpen(ContextHandle context) const {
  const auto found = contexts_.find(context);
  // False both for a handle never given out and for one already released, so callers answer
  // kFakeBadHandle in either case.
  return found != contexts_.end() && found->second;
}

ScriptedClient::Buffer* ScriptedClient::FindBuffer(BufferHandle buffer) {
  const auto found = buffers_.find(buffer);
  return found == buffers_.end() ? nullptr : &found->second;
}

ScriptedClient::Object* ScriptedClient::FindObject(std::string_view name) {
  for (Object& object : objects_) {
    // Object names match exactly, with case, whereas attribute names below match without it.
    if (object.name == name) return &object;
  }
  return nullptr;
}

const ScriptedClient::Object* ScriptedClient::FindObject(std::string_view name) const {
  for (const Object& object : objects_) {
    if (object.name == name) return &object;
  }
  return nullptr;
}

// Finds attributes without values too, so a caller that needs a value has to check for one.
ScriptedClient::Attribute* ScriptedClient::FindAttribute(Object& object, std::string_view name) {
  for (Attribute& attribute : object.attributes) {
    if (SameIgnoringCase(attribute.spelling, name)) return &attribute;
  }
  return nullptr;
}

const ScriptedClient::Attribute* ScriptedClient::FindAttribute(const Object& object,
                                                               std::string_view name) {
  for (const Attribute& attribute : object.attributes) {
    if (SameIgnoringCase(attribute.spelling, name)) return &attribute;
  }
  return nullptr;
}

const std::string* ScriptedClient::NextValue(Buffer& buffer) {
  // nextAttribute counts the names already given out, so the current attribute is one before it,
  // and 0 means that NWDSGetAttrName has not been called yet. After the first name it is 1 and
  // values come from reply[0]. This only looks; NWDSGetAttrVal moves nextValue on.
  if (!buffer.hasReply || buffer.nextAttribute == 0) return nullptr;
  const Attribute& attribute = buffer.reply[buffer.nextAttribute - 1];
  if (buffer.nextValue >= attribute.values.size()) return nullptr;
  return &attribute.values[buffer.nextValue];
}

// --- The client library.

ResultCode ScriptedClient::NWCallsInit(const void* reserved1, const void* reserved2) {
  Record("NWCallsInit",
         {reserved1 == nullptr ? "null" : "non-null", reserved2 == nullptr ? "null" : "non-null"});
  // A scripted result comes before the argument checks and before any state changes, so a scripted
  // failure leaves clientStarted_ as it was.
  if (const auto scripted = Scripted("NWCallsInit")) return *scripted;
  if (reserved1 != nullptr || reserved2 != nullptr) return kFakeBadArgument;
  clientStarted_ = true;
  return 0;
}

ResultCode ScriptedClient::NWQueryLocale(directory::LocaleInfo& locale) {
  Record("NWQueryLocale", {});
  if (const auto scripted = Scripted("NWQueryLocale")) return *scripted;
  locale = locale_;
  return 0;
}

ResultCode ScriptedClient::NWInitUnicodeTables(std::int32_t countryCode, std::int32_t codePage) {
  Record("NWInitUnicodeTables", {Number(countryCode), Number(codePage)});
  if (const auto scripted = Scripted("NWInitUnicodeTables")) return *scripted;
  tablesLoaded_ = true;
  return 0;
}

ResultCode ScriptedClient::NWReleaseUnicodeTables() {
  Record("NWReleaseUnicodeTables", {});
  // After a scripted failure the tables still count as loaded.
  if (const auto scripted = Scripted("NWReleaseUnicodeTables")) return *scripted;
  tablesLoaded_ = false;
  return 0;
}

ResultCode ScriptedClient::NWDSCreateContextHandle(ContextHandle& context) {
  Record("NWDSCreateContextHandle", {});
  if (const auto scripted = Scripted("NWDSCreateContextHandle")) return *scripted;
  // Numbers only go up while the fake lives, so a released handle is not given out again and its
  // later use is caught.
  context = nextContext_++;
  contexts_[context] = true;
  return 0;
}

ResultCode ScriptedClient::NWDSReleaseContext(ContextHandle context) {
  Record("NWDSReleaseContext", {Number(context)});
  if (const auto scripted = Scripted("NWDSReleaseContext")) return *scripted;
  if (!ContextOpen(context)) return kFakeBadHandle;
  contexts_[context] = false;
  return 0;
}

ResultCode ScriptedClient::NWDSAllocBuf(std::uint32_t size, BufferHandle& buffer) {
  Record("NWDSAllocBuf", {Number(size)});
  if (const auto scripted = Scripted("NWDSAllocBuf")) return *scripted;
  // The size is logged and must not be 0, but it is not kept: the buffer does not fill up however
  // much is put in it.
  if (size == 0) return kFakeBadArgument;
  buffer = nextBuffer_++;
  buffers_[buffer] = Buffer{};
  return 0;
}

ResultCode ScriptedClient::NWDSReleaseBuf(BufferHandle buffer) {
  Record("NWDSReleaseBuf", {Number(buffer)});
  if (const auto scripted = Scripted("NWDSReleaseBuf")) return *scripted;
  // erase returns how many entries it removed, so a second release of the same handle gives
  // kFakeBadHandle. A scripted failure above leaves the buffer listed in HeldBuffers.
  return buffers_.erase(buffer) == 1 ? 0 : kFakeBadHandle;
}

// Resets the buffer completely, so names, changes and a reply from earlier use are gone and it can
// serve again. The operation stored here decides which put calls accept the buffer afterwards.
ResultCode ScriptedClient::NWDSInitBuf(ContextHandle context, std::uint32_t operation,
                                       BufferHandle buffer) {
  Record("NWDSInitBuf", {Number(context), Number(operation), Number(buffer)});
  if (const auto scripted = Scripted("NWDSInitBuf")) return *scripted;
  Buffer* found = FindBuffer(buffer);
  if (!ContextOpen(context) || found == nullptr) return kFakeBadHandle;
  if (operation != directory::kBufferOperationRead &&
      operation != directory::kBufferOperationModifyEntry) {
    return kFakeBadArgument;
  }
  *found = Buffer{};
  found->operation = operation;
  return 0;
}

ResultCode ScriptedClient::NWDSPutAttrName(ContextHandle context, BufferHandle buffer,
                                           const char* attributeName) {
  Record("NWDSPutAttrName", {Number(context), Number(buffer), Quote(attributeName)});
  if (const auto scripted = Scripted("NWDSPutAttrName")) return *scripted;
  Buffer* found = FindBuffer(buffer);
  if (!ContextOpen(context) || found == nullptr) return kFakeBadHandle;
  if (found->operation != directory::kBufferOperationRead) return kFakeWrongBufferState;
  if (attributeName == nullptr) return kFakeBadArgument;
  // The name is not looked up here. One that no object has, or that is asked twice, matters only
  // when NWDSRead builds the reply.
  found->requestedNames.emplace_back(attributeName);
  return 0;
}

ResultCode ScriptedClient::NWDSReadObjectInfo(ContextHandle context, const char* objectName,
                                              char* distinguishedName,
                                              directory::ObjectInfo& info) {
  Record("NWDSReadObjectInfo", {Number(context), Quote(objectName)});
  if (const auto scripted = Scripted("NWDSReadObjectInfo")) return *scripted;
  if (!ContextOpen(context)) return kFakeBadHandle;
  if (objectName == nullptr || distinguishedName == nullptr) return kFakeBadArgument;
  const Object* object = FindObject(objectName);
  if (object == nullptr) return directory::kNoSuchObject;
  if (object->rawDistinguishedName) {
    // Raw bytes go out without an added terminator, and bytes of the caller's block beyond them
    // are left untouched. SetRawDistinguishedName has capped the size to what the block must hold.
    std::memcpy(distinguishedName, object->rawDistinguishedName->data(),
                object->rawDistinguishedName->size());
  } else {
    CopyTerminated(object->distinguishedName, distinguishedName, kDistinguishedNameBytes);
  }
  info.objectFlags = 0;
  info.subordinateCount = 0;
  info.modificationTime = 0;
  if (object->rawBaseClass) {
    std::memcpy(info.baseClass, object->rawBaseClass->data(), object->rawBaseClass->size());
  } else {
    CopyTerminated(object->baseClass, info.baseClass, kClassNameBytes);
  }
  return 0;
}

ResultCode ScriptedClient::NWDSRead(ContextHandle context, const char* objectName,
                                    std::uint32_t infoType, std::uint8_t allAttributes,
                                    BufferHandle request, std::int32_t& iterationHandle,
                                    BufferHandle reply) {
  Record("NWDSRead", {Number(context), Quote(objectName), Number(infoType), Number(allAttributes),
                      Number(request), Number(iterationHandle), Number(reply)});
  if (const auto scripted = Scripted("NWDSRead")) return *scripted;
  Buffer* requestBuffer = FindBuffer(request);
  Buffer* replyBuffer = FindBuffer(reply);
  // The request buffer matters only when single attributes are asked for; with allAttributes set,
  // its handle may be unknown. The state check further down relies on this test before it
  // dereferences requestBuffer.
  if (!ContextOpen(context) || replyBuffer == nullptr ||
      (allAttributes == 0 && requestBuffer == nullptr)) {
    return kFakeBadHandle;
  }
  if (objectName == nullptr || infoType != directory::kInfoAttributeNamesAndValues) {
    return kFakeBadArgument;
  }
  if (allAttributes == 0 && requestBuffer->operation != directory::kBufferOperationRead) {
    return kFakeWrongBufferState;
  }
  const Object* object = FindObject(objectName);
  if (object == nullptr) return directory::kNoSuchObject;

  // Only attributes that hold a value are in the reply, each once, in the order asked.
  std::vector<Attribute> attributes;
  // Asked for "title", "TITLE" and "Phone", it takes the stored Title once and then Phone.
  // Attributes are copied, so a later modify does not alter a reply already read.
  auto take = [&attributes](const Attribute& attribute) {
    if (attribute.values.empty()) return;
    for (const Attribute& taken : attributes) {
      if (SameIgnoringCase(taken.spelling, attribute.spelling)) return;
    }
    attributes.push_back(attribute);
  };
  if (allAttributes != 0) {
    for (const Attribute& attribute : object->attributes) take(attribute);
  } else {
    for (const std::string& name : requestBuffer->requestedNames) {
      if (const Attribute* attribute = FindAttribute(*object, name)) take(*attribute);
    }
  }
  // Returns before the reply buffer is reset, so it keeps its former content when nothing was
  // found.
  if (attributes.empty()) return directory::kNoSuchAttribute;

  *replyBuffer = Buffer{};
  replyBuffer->hasReply = true;
  replyBuffer->reply = std::move(attributes);
  // The whole answer fits in one reply, so the handle says there is no more, unless the test has
  // set another value to report.
  iterationHandle = reportedIteration_.value_or(directory::kIterationStart);
  return 0;
}

ResultCode ScriptedClient::NWDSGetAttrCount(ContextHandle context, BufferHandle buffer,
                                            std::uint32_t& attributeCount) {
  Record("NWDSGetAttrCount", {Number(context), Number(buffer)});
  const auto scripted = Scripted("NWDSGetAttrCount");
  // With writeOutsOnFailure_ set, a scripted failure does not stop here: the output is filled in
  // first and the code returned at the end. A failed check below still returns its own code
  // instead.
  if (scripted && !writeOutsOnFailure_) return *scripted;
  Buffer* found = FindBuffer(buffer);
  if (!ContextOpen(context) || found == nullptr) return kFakeBadHandle;
  if (!found->hasReply) return kFakeWrongBufferState;
  // The reported count may differ from the reply on purpose: with 3 reported for a single
  // attribute, the second NWDSGetAttrName gives kFakeReplyExhausted.
  attributeCount = reportedAttrCount_.value_or(static_cast<std::uint32_t>(found->reply.size()));
  return scripted.value_or(0);
}

ResultCode ScriptedClient::NWDSGetAttrName(ContextHandle context, BufferHandle buffer,
                                           char* attributeName, std::uint32_t& valueCount,
                                           std::uint32_t& syntaxId) {
  Record("NWDSGetAttrName", {Number(context), Number(buffer)});
  const auto scripted = Scripted("NWDSGetAttrName");
  if (scripted && !writeOutsOnFailure_) return *scripted;
  Buffer* found = FindBuffer(buffer);
  if (!ContextOpen(context) || found == nullptr) return kFakeBadHandle;
  if (!found->hasReply) return kFakeWrongBufferState;
  if (found->nextAttribute >= found->reply.size()) return kFakeReplyExhausted;
  if (attributeName == nullptr) return kFakeBadArgument;
  // The increment leaves nextAttribute one past the current attribute, which is what NextValue
  // expects. Values of the previous attribute that were not read are skipped, and nextValue starts
  // again at 0.
  const Attribute& attribute = found->reply[found->nextAttribute++];
  found->nextValue = 0;
  CopyTerminated(attribute.spelling, attributeName, kAttributeNameBytes);
  // Overrides change only what the caller is told; NextValue still goes by the values really held.
  valueCount = reportedValueCount_.value_or(static_cast<std::uint32_t>(attribute.values.size()));
  syntaxId = reportedSyntaxId_.value_or(attribute.syntaxId);
  return scripted.value_or(0);
}

ResultCode ScriptedClient::NWDSComputeAttrValSize(ContextHandle context, BufferHandle buffer,
                                                  std::uint32_t syntaxId, std::uint32_t& size) {
  Record("NWDSComputeAttrValSize", {Number(context), Number(buffer), Number(syntaxId)});
  if (const auto scripted = Scripted("NWDSComputeAttrValSize")) return *scripted;
  Buffer* found = FindBuffer(buffer);
  if (!ContextOpen(context) || found == nullptr) return kFakeBadHandle;
  if (!found->hasReply) return kFakeWrongBufferState;
  const std::string* value = NextValue(*found);
  if (value == nullptr) return kFakeReplyExhausted;
  // Counts up to the first zero byte plus a terminator: "abc" needs 4. Nothing is consumed, so the
  // next NWDSGetAttrVal copies the same value that was measured here.
  size = static_cast<std::uint32_t>(std::strlen(value->c_str()) + 1);
  return 0;
}

ResultCode ScriptedClient::NWDSGetAttrVal(ContextHandle context, BufferHandle buffer,
                                          std::uint32_t syntaxId, void* value) {
  Record("NWDSGetAttrVal", {Number(context), Number(buffer), Number(syntaxId)});
  if (const auto scripted = Scripted("NWDSGetAttrVal")) return *scripted;
  Buffer* found = FindBuffer(buffer);
  if (!ContextOpen(context) || found == nullptr) return kFakeBadHandle;
  if (!found->hasReply) return kFakeWrongBufferState;
  const std::string* next = NextValue(*found);
  if (next == nullptr) return kFakeReplyExhausted;
  if (value == nullptr) return kFakeBadArgument;
  // Exactly the size NWDSComputeAttrValSize gave: a block too small shows under ASan.
  std::memcpy(value, next->c_str(), std::strlen(next->c_str()) + 1);
  // Moves on only after a copy, so a call that failed can be repeated for the same value.
  ++found->nextValue;
  return 0;
}

ResultCode ScriptedClient::NWDSPutChange(ContextHandle context, BufferHandle buffer,
                                         std::uint32_t changeKind, const char* attributeName) {
  Record("NWDSPutChange",
         {Number(context), Number(buffer), Number(changeKind), Quote(attributeName)});
  if (const auto scripted = Scripted("NWDSPutChange")) return *scripted;
  Buffer* found = FindBuffer(buffer);
  if (!ContextOpen(context) || found == nullptr) return kFakeBadHandle;
  if (found->operation != directory::kBufferOperationModifyEntry) return kFakeWrongBufferState;
  if (attributeName == nullptr || (changeKind != directory::kChangeAddValue &&
                                   changeKind != directory::kChangeRemoveAttribute)) {
    return kFakeBadArgument;
  }
  found->changes.push_back(BufferedChange{changeKind, attributeName, {}});
  // changeSyntaxes runs parallel to changes, one entry each, and NWDSModifyObject reads both by
  // the same index. The 0 stands until NWDSPutAttrVal puts in the value's syntax.
  found->changeSyntaxes.push_back(0);
  return 0;
}

ResultCode ScriptedClient::NWDSPutAttrVal(ContextHandle context, BufferHandle buffer,
                                          std::uint32_t syntaxId, const void* value) {
  const char* text = static_cast<const char*>(value);
  Record("NWDSPutAttrVal", {Number(context), Number(buffer), Number(syntaxId), Quote(text)});
  if (const auto scripted = Scripted("NWDSPutAttrVal")) return *scripted;
  Buffer* found = FindBuffer(buffer);
  if (!ContextOpen(context) || found == nullptr) return kFakeBadHandle;
  // A value belongs to the change put in last, so NWDSPutChange has to come first; back() below
  // needs at least one change.
  if (found->operation != directory::kBufferOperationModifyEntry || found->changes.empty()) {
    return kFakeWrongBufferState;
  }
  if (text == nullptr) return kFakeBadArgument;
  found->changes.back().values.emplace_back(text);
  // One syntax is kept per change, so the last value's syntax replaces those before it.
  found->changeSyntaxes.back() = syntaxId;
  return 0;
}

ResultCode ScriptedClient::NWDSModifyObject(ContextHandle context, const char* objectName,
                                            std::int32_t& iterationHandle,
                                            std::uint8_t moreIterations, BufferHandle changes) {
  Record("NWDSModifyObject", {Number(context), Quote(objectName), Number(iterationHandle),
                              Number(moreIterations), Number(changes)});
  Buffer* found = FindBuffer(changes);
  // Recorded before the scripted result and the checks, so failed attempts appear as well. That is
  // why the buffer is looked up early; a null name is kept as "" and an unknown buffer as no
  // changes.
  modifyCalls_.push_back(
      ModifyCall{objectName == nullptr ? "" : objectName,
                 found == nullptr ? std::vector<BufferedChange>{} : found->changes});
  if (const auto scripted = Scripted("NWDSModifyObject")) return *scripted;
  if (!ContextOpen(context) || found == nullptr) return kFakeBadHandle;
  if (objectName == nullptr) return kFakeBadArgument;
  if (found->operation != directory::kBufferOperationModifyEntry) return kFakeWrongBufferState;
  Object* object = FindObject(objectName);
  if (object == nullptr) return directory::kNoSuchObject;
  // All changes or none: check them all before applying any.
  for (const BufferedChange& change : found->changes) {
    if (change.kind == directory::kChangeAddValue && change.values.empty()) {
      return kFakeWrongBufferState;
    }
  }
  for (std::size_t i = 0; i < found->changes.size(); ++i) {
    const BufferedChange& change = found->changes[i];
    // Looked up afresh for each change, so a change sees what earlier ones did: removing Title and
    // then adding "x" leaves Title with just "x".
    Attribute* attribute = FindAttribute(*object, change.attribute);
    if (change.kind == directory::kChangeRemoveAttribute) {
      // Only the values go. The entry keeps its spelling and syntax, so a later add of "TITLE"
      // still shows as "Title". Removing an attribute the object lacks is not an error.
      if (attribute != nullptr) attribute->values.clear();
      continue;
    }
    if (attribute == nullptr) {
      // A new attribute takes its spelling and syntax from the change; an existing one keeps its
      // own.
      object->attributes.push_back(Attribute{change.attribute, found->changeSyntaxes[i], {}});
      attribute = &object->attributes.back();
    }
    for (const std::string& value : change.values) {
      // A value already present, compared exactly, is not added twice: "a" added to {"a", "b"}
      // changes nothing.
      if (std::find(attribute->values.begin(), attribute->values.end(), value) ==
          attribute->values.end()) {
        attribute->values.push_back(value);
      }
    }
  }
  return 0;
}

ResultCode ScriptedClient::NWDSOpenStream(ContextHandle context, const char* objectName,
                                          const char* attributeName, std::uint32_t mode,
                                          StreamHandle& handle) {
  Record("NWDSOpenStream",
         {Number(context), Quote(objectName), Quote(attributeName), Number(mode)});
  if (const auto scripted = Scripted("NWDSOpenStream")) return *scripted;
  if (!ContextOpen(context)) return kFakeBadHandle;
  if (objectName == nullptr || attributeName == nullptr ||
      (mode != directory::kStreamModeRead && mode != directory::kStreamModeWrite)) {
    return kFakeBadArgument;
  }
  // Checked before the streams, so an unknown object and an object without this stream give
  // different codes, even if SetStream was called for a name that has no object.
  if (FindObject(objectName) == nullptr) return directory::kNoSuchObject;
  const auto key = std::make_pair(std::string(objectName), Lower(attributeName));
  for (const auto& [streamKey, stream] : streams_) {
    if (streamKey == key) {
      // `mode` is known to be one of the two values here, so the handle is opened either for
      // reading or for writing.
      handle = descriptors_.OpenHandle(stream, mode == directory::kStreamModeRead,
                                       mode == directory::kStreamModeWrite);
      return 0;
    }
  }
  return directory::kNoSuchValue;
}

}  // namespace dsvalcpy::fakes
