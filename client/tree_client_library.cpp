/*
 * Carries out the directory client calls on top of one Tree and a set of DirectoryBuffers, which
 * callers know only by handle numbers. NWCallsInit has to come first because it opens the tree;
 * the unicode tables must then be loaded before a context can be created, and the calls that work
 * on a buffer's content need a live context as well as the buffer. A read takes names from a
 * request buffer, asks the tree and writes a reply buffer, which the get calls then walk through.
 * A modify hands the decoded list of a change buffer to the tree. Stream handles come from the
 * tree too, and TreeDescriptors passes the file operations on them back to it.
 */
#include "client/tree_client_library.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace dsvalcpy::client {
namespace {

using directory::BufferHandle;
using directory::ContextHandle;
using directory::kAttributeNameBytes;
using directory::kBufferSize;
using directory::kClassNameBytes;
using directory::kDistinguishedNameBytes;
using directory::kInfoAttributeNamesAndValues;
using directory::kIterationStart;
using directory::kSuccess;
using platform::Descriptor;

// Copies `text` and its terminator into a caller's field of `fieldBytes` bytes.
[[nodiscard]] ResultCode CopyOut(const std::string& text, char* field, std::size_t fieldBytes) {
  // The comparison leaves room for the terminator: a field of 8 bytes takes at most 7 characters.
  // Nothing is written when the text does not fit.
  if (text.size() >= fieldBytes) return kResultTooLong;
  std::memcpy(field, text.c_str(), text.size() + 1);
  return kSuccess;
}

// Hands out the next handle number. Numbers are never reused, so that a released handle
// stays unknown; 0 is never a handle.
[[nodiscard]] ResultCode NextHandle(std::uint32_t& next, std::uint32_t& handle) {
  // Handing out 4294967295 wraps the counter to 0, where it stays, so each later request is
  // refused as well.
  if (next == 0) return kBadArgument;  // every number has been handed out
  handle = next++;
  return kSuccess;
}

}  // namespace

TreeClientLibrary::TreeClientLibrary(TreeOpener opener) : opener_(std::move(opener)) {}

ResultCode TreeClientLibrary::NWCallsInit(const void* reserved1, const void* reserved2) {
  if (reserved1 != nullptr || reserved2 != nullptr) return kBadArgument;
  // The opener is not run a second time, so contexts, buffers and streams already in use keep
  // their tree.
  if (tree_ != nullptr) return kSuccess;  // started already: the same tree serves on
  if (!opener_) return kClientNotStarted;
  // The tree is opened into a local, so a failing opener, or one that gives no tree, leaves tree_
  // null and a later call can try again.
  std::unique_ptr<Tree> tree;
  const ResultCode result = opener_(tree);
  if (result != kSuccess) return result;
  if (tree == nullptr) return kClientNotStarted;
  tree_ = std::move(tree);
  return kSuccess;
}

// Looks at no state, so it also works before NWCallsInit.
ResultCode TreeClientLibrary::NWQueryLocale(directory::LocaleInfo& locale) {
  locale.countryCode = kCountryCode;
  locale.codePage = kCodePage;
  return kSuccess;
}

ResultCode TreeClientLibrary::NWInitUnicodeTables(std::int32_t countryCode, std::int32_t codePage) {
  if (tree_ == nullptr) return kClientNotStarted;
  // A country code of 0 is accepted, but the code page must be above 0.
  if (countryCode < 0 || codePage <= 0) return kBadArgument;
  // No table is read here. The flag is all that NWDSCreateContextHandle asks for, and loading
  // twice is no error.
  unicodeTablesLoaded_ = true;
  return kSuccess;
}

ResultCode TreeClientLibrary::NWReleaseUnicodeTables() {
  if (!unicodeTablesLoaded_) return kUnicodeTablesNotLoaded;
  // This stops new contexts only. Those already created go on working, since CheckContext does not
  // look at the flag.
  unicodeTablesLoaded_ = false;
  return kSuccess;
}

ResultCode TreeClientLibrary::NWDSCreateContextHandle(ContextHandle& context) {
  if (tree_ == nullptr) return kClientNotStarted;
  if (!unicodeTablesLoaded_) return kUnicodeTablesNotLoaded;
  ContextHandle handle = 0;
  const ResultCode result = NextHandle(nextContext_, handle);
  if (result != kSuccess) return result;
  // A context has no data of its own: being in this set is what makes its number valid. The
  // caller's variable is written last, so a refused call leaves it as it was.
  contexts_.insert(handle);
  context = handle;
  return kSuccess;
}

ResultCode TreeClientLibrary::NWDSReleaseContext(ContextHandle context) {
  const ResultCode result = CheckContext(context);
  if (result != kSuccess) return result;
  // The context goes before the sync, so when Sync fails its code is returned but the handle is
  // already released, and releasing it again gives kUnknownContext. Buffers are not touched and
  // stay until NWDSReleaseBuf.
  contexts_.erase(context);
  // The run is over: what it committed is made durable before it reports.
  if (contexts_.empty() && tree_ != nullptr) return tree_->Sync();
  return kSuccess;
}

ResultCode TreeClientLibrary::NWDSAllocBuf(std::uint32_t size, BufferHandle& buffer) {
  if (tree_ == nullptr) return kClientNotStarted;
  if (size < DirectoryBuffer::kMinimumSize || size > kBufferSize) return kBadArgument;
  BufferHandle handle = 0;
  const ResultCode result = NextHandle(nextBuffer_, handle);
  if (result != kSuccess) return result;
  // The map owns the buffer through a pointer, so the address FindBuffer hands out stays good
  // while other buffers are added or released.
  buffers_.emplace(handle, std::make_unique<DirectoryBuffer>(size));
  buffer = handle;
  return kSuccess;
}

ResultCode TreeClientLibrary::NWDSReleaseBuf(BufferHandle buffer) {
  if (tree_ == nullptr) return kClientNotStarted;
  // No context is needed here. lastModifyBuffer_ may still hold the released number, which does no
  // harm because no later buffer gets the same one.
  return buffers_.erase(buffer) == 1 ? kSuccess : kUnknownBuffer;
}

ResultCode TreeClientLibrary::CheckContext(ContextHandle context) const {
  // Asked first, so that a call made too early reports the missing start rather than an unknown
  // context. Callers also rely on it: after kSuccess they use tree_ without testing it again.
  if (tree_ == nullptr) return kClientNotStarted;
  return contexts_.count(context) == 1 ? kSuccess : kUnknownContext;
}

// The context is checked before the buffer, so with both wrong the context's code is returned. The
// pointer given back stays owned by buffers_ and is valid until that buffer is released.
ResultCode TreeClientLibrary::FindBuffer(ContextHandle context, BufferHandle handle,
                                         DirectoryBuffer*& buffer) {
  const ResultCode result = CheckContext(context);
  if (result != kSuccess) return result;
  const auto found = buffers_.find(handle);
  if (found == buffers_.end()) return kUnknownBuffer;
  buffer = found->second.get();
  return kSuccess;
}

ResultCode TreeClientLibrary::NWDSInitBuf(ContextHandle context, std::uint32_t operation,
                                          BufferHandle buffer) {
  DirectoryBuffer* found = nullptr;
  const ResultCode result = FindBuffer(context, buffer, found);
  return result != kSuccess ? result : found->Init(operation);
}

ResultCode TreeClientLibrary::NWDSPutAttrName(ContextHandle context, BufferHandle buffer,
                                              const char* attributeName) {
  DirectoryBuffer* found = nullptr;
  const ResultCode result = FindBuffer(context, buffer, found);
  if (result != kSuccess) return result;
  // This test has to precede the call, because making a string_view from a null pointer is
  // undefined.
  if (attributeName == nullptr) return kBadArgument;
  return found->PutAttrName(attributeName);
}

ResultCode TreeClientLibrary::NWDSReadObjectInfo(ContextHandle context, const char* objectName,
                                                 char* distinguishedName,
                                                 directory::ObjectInfo& info) {
  ResultCode result = CheckContext(context);
  if (result != kSuccess) return result;
  if (objectName == nullptr || distinguishedName == nullptr) return kBadArgument;
  ObjectSummary summary;
  result = tree_->ReadObjectInfo(objectName, summary);
  if (result != kSuccess) return result;
  if (summary.distinguishedName.size() >= kDistinguishedNameBytes ||
      summary.baseClass.size() >= kClassNameBytes) {
    return kResultTooLong;
  }
  // Both fit, as checked above before either field was written, so neither copy can
  // refuse: the caller gets both fields or neither.
  (void)CopyOut(summary.distinguishedName, distinguishedName, kDistinguishedNameBytes);
  // Resets the whole structure, so no other field keeps what the caller had in it.
  info = directory::ObjectInfo{};
  (void)CopyOut(summary.baseClass, info.baseClass, kClassNameBytes);
  return kSuccess;
}

ResultCode TreeClientLibrary::NWDSRead(ContextHandle context, const char* objectName,
                                       std::uint32_t infoType, std::uint8_t allAttributes,
                                       BufferHandle request, std::int32_t& iterationHandle,
                                       BufferHandle reply) {
  DirectoryBuffer* requestBuffer = nullptr;
  DirectoryBuffer* replyBuffer = nullptr;
  ResultCode result = FindBuffer(context, request, requestBuffer);
  if (result != kSuccess) return result;
  result = FindBuffer(context, reply, replyBuffer);
  if (result != kSuccess) return result;
  if (objectName == nullptr || infoType != kInfoAttributeNamesAndValues || allAttributes != 0) {
    return kBadArgument;
  }
  // For a read, the handle is either kIterationStart or the position of the next value. With
  // attributes of 3 and 4 values and room for 5, the first reply sets it to 5; the second call
  // sends the remaining 2 and sets it to -1.
  if (iterationHandle < kIterationStart) return kBadIterationHandle;

  // The names are taken before the reply is written: the two may be one buffer.
  std::vector<std::string> attributeNames;
  result = requestBuffer->RequestedNames(attributeNames);
  if (result != kSuccess) return result;
  std::vector<AttributeValues> attributes;
  // A read that goes on asks the tree for all values again and skips those already sent. No result
  // is kept between calls, so positions hold only as long as the object's values stay the same.
  result = tree_->Read(objectName, attributeNames, attributes);
  if (result != kSuccess) return result;

  // A read that goes on starts at the value where the reply before it stopped.
  std::uint64_t start = 0;
  if (iterationHandle != kIterationStart) {
    std::uint64_t total = 0;
    // Positions run across attributes, just as WriteReply counts them.
    for (const AttributeValues& attribute : attributes) total += attribute.values.size();
    start = static_cast<std::uint64_t>(iterationHandle);
    // With 7 values in total, 6 is the last position to go on from. This also catches a handle
    // whose remaining values have since gone from the object.
    if (start >= total) return kBadIterationHandle;
  }
  std::int64_t next = -1;
  result = replyBuffer->WriteReply(attributes, start, next);
  if (result != kSuccess) return result;
  // Positions are 64-bit but the handle has 32 bits, so the range is tested before the cast. The
  // caller's handle keeps its old value when this refuses.
  if (next > INT32_MAX) return kBadIterationHandle;
  iterationHandle = static_cast<std::int32_t>(next);
  return kSuccess;
}

ResultCode TreeClientLibrary::NWDSGetAttrCount(ContextHandle context, BufferHandle buffer,
                                               std::uint32_t& attributeCount) {
  DirectoryBuffer* found = nullptr;
  const ResultCode result = FindBuffer(context, buffer, found);
  return result != kSuccess ? result : found->GetAttrCount(attributeCount);
}

ResultCode TreeClientLibrary::NWDSGetAttrName(ContextHandle context, BufferHandle buffer,
                                              char* attributeName, std::uint32_t& valueCount,
                                              std::uint32_t& syntaxId) {
  DirectoryBuffer* found = nullptr;
  ResultCode result = FindBuffer(context, buffer, found);
  if (result != kSuccess) return result;
  // Tested before the buffer is asked, because GetAttrName moves on to the next attribute and a
  // refused call must not skip one.
  if (attributeName == nullptr) return kBadArgument;
  std::string name;
  result = found->GetAttrName(name, valueCount, syntaxId);
  if (result != kSuccess) return result;
  // The buffer holds no name longer than the field.
  return CopyOut(name, attributeName, kAttributeNameBytes);
}

// Only asks: the value stays next in line, so the caller can make room for it before
// NWDSGetAttrVal takes it.
ResultCode TreeClientLibrary::NWDSComputeAttrValSize(ContextHandle context, BufferHandle buffer,
                                                     std::uint32_t syntaxId, std::uint32_t& size) {
  DirectoryBuffer* found = nullptr;
  const ResultCode result = FindBuffer(context, buffer, found);
  return result != kSuccess ? result : found->ComputeAttrValSize(syntaxId, size);
}

ResultCode TreeClientLibrary::NWDSGetAttrVal(ContextHandle context, BufferHandle buffer,
                                             std::uint32_t syntaxId, void* value) {
  DirectoryBuffer* found = nullptr;
  const ResultCode result = FindBuffer(context, buffer, found);
  return result != kSuccess ? result : found->GetAttrVal(syntaxId, value);
}

ResultCode TreeClientLibrary::NWDSPutChange(ContextHandle context, BufferHandle buffer,
                                            std::uint32_t changeKind, const char* attributeName) {
  DirectoryBuffer* found = nullptr;
  const ResultCode result = FindBuffer(context, buffer, found);
  if (result != kSuccess) return result;
  if (attributeName == nullptr) return kBadArgument;
  return found->PutChange(changeKind, attributeName);
}

ResultCode TreeClientLibrary::NWDSPutAttrVal(ContextHandle context, BufferHandle buffer,
                                             std::uint32_t syntaxId, const void* value) {
  DirectoryBuffer* found = nullptr;
  const ResultCode result = FindBuffer(context, buffer, found);
  // The syntax decides how the bytes behind `value` are read, so the two have to agree.
  return result != kSuccess ? result : found->PutAttrVal(syntaxId, value);
}

ResultCode TreeClientLibrary::NWDSModifyObject(ContextHandle context, const char* objectName,
                                               std::int32_t& iterationHandle,
                                               std::uint8_t moreIterations, BufferHandle changes) {
  DirectoryBuffer* found = nullptr;
  ResultCode result = FindBuffer(context, changes, found);
  if (result != kSuccess) return result;
  // The whole change list has to arrive in one call, so announcing further parts is refused. For
  // the same reason the iteration handle must be at its start, and it is left unchanged.
  if (objectName == nullptr || moreIterations != 0) return kBadArgument;
  if (iterationHandle != kIterationStart) return kBadIterationHandle;
  const std::vector<Change>* list = nullptr;
  std::size_t repeated = 0;
  result = found->ChangeList(list, repeated);
  if (result != kSuccess) {
    // After a failed decode it is no longer certain that the buffer's last list is the one the
    // tree saw. As 0 is never a handle, the next modify from any buffer starts with nothing
    // repeated.
    lastModifyBuffer_ = 0;
    return result;
  }
  // The buffer counts what repeats its own last list; that list went to the tree in the
  // tree's last modify only when that modify came from this buffer.
  if (lastModifyBuffer_ != changes) repeated = 0;
  // Set before the outcome is known, because a failed modify also counts as the tree's previous
  // one. The object name plays no part: repetition concerns the list alone, even when the next
  // call names another object.
  lastModifyBuffer_ = changes;
  return tree_->ModifyRepeating(objectName, *list, repeated);
}

ResultCode TreeClientLibrary::NWDSOpenStream(ContextHandle context, const char* objectName,
                                             const char* attributeName, std::uint32_t mode,
                                             directory::StreamHandle& handle) {
  const ResultCode result = CheckContext(context);
  if (result != kSuccess) return result;
  if (objectName == nullptr || attributeName == nullptr) return kBadArgument;
  // Other modes are refused here, so the tree is asked for reading or writing only.
  if (mode != directory::kStreamModeRead && mode != directory::kStreamModeWrite) {
    return kBadStreamMode;
  }
  return tree_->OpenStream(objectName, attributeName, mode, handle);
}

Descriptor TreeClientLibrary::TreeDescriptors::OpenOsfHandle(directory::StreamHandle handle,
                                                             int flags) {
  // The tree's operations are looked up anew on each call, and -1 stands for failure while there
  // is no tree. The other operations below follow the same pattern.
  return tree_ ? tree_->Descriptors().OpenOsfHandle(handle, flags) : -1;
}

std::int32_t TreeClientLibrary::TreeDescriptors::FileLength(Descriptor descriptor) {
  // A signed 32-bit length reaches 2147483647 and leaves negative numbers for failure, so a
  // missing tree cannot be taken for an empty file.
  return tree_ ? tree_->Descriptors().FileLength(descriptor) : -1;
}

std::int32_t TreeClientLibrary::TreeDescriptors::Read(Descriptor descriptor, void* buffer,
                                                      std::uint32_t count) {
  return tree_ ? tree_->Descriptors().Read(descriptor, buffer, count) : -1;
}

std::int32_t TreeClientLibrary::TreeDescriptors::ChangeSize(Descriptor descriptor,
                                                            std::int32_t size) {
  return tree_ ? tree_->Descriptors().ChangeSize(descriptor, size) : -1;
}

std::int32_t TreeClientLibrary::TreeDescriptors::Write(Descriptor descriptor, const void* buffer,
                                                       std::uint32_t count) {
  return tree_ ? tree_->Descriptors().Write(descriptor, buffer, count) : -1;
}

std::int32_t TreeClientLibrary::TreeDescriptors::Close(Descriptor descriptor) {
  // Nothing about open descriptors is recorded in this class, so closing one changes only the
  // tree's side.
  return tree_ ? tree_->Descriptors().Close(descriptor) : -1;
}

}  // namespace dsvalcpy::client
