#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "directory/client_library.h"
#include "tests/fakes/call_log.h"
#include "tests/fakes/fake_file_descriptors.h"
#include "tests/fakes/fault_plan.h"

namespace dsvalcpy::fakes {

using directory::ResultCode;

// Codes the scripted client gives when the command misuses the library (a handle it does
// not hold, a buffer in the wrong state, a reply read past its end). No scripted case
// uses them, so a test that sees one has found a fault of the command. They lie far below
// every code a real library gives (named codes end above -1000, codes made from an LDAP
// result, -1000 - r, stay above -1000 - 65535), so they are never mistaken for one.
inline constexpr ResultCode kFakeMisuseBase = -100000;
inline constexpr ResultCode kFakeBadHandle = kFakeMisuseBase - 1;
inline constexpr ResultCode kFakeWrongBufferState = kFakeMisuseBase - 2;
inline constexpr ResultCode kFakeReplyExhausted = kFakeMisuseBase - 3;
inline constexpr ResultCode kFakeBadArgument = kFakeMisuseBase - 4;
static_assert(kFakeMisuseBase < -1000 - 65535, "misuse codes must not be real codes");

// One change as a modify buffer carries it. `values` holds the values put after the change
// (one for an add, none for a removal).
struct BufferedChange {
  std::uint32_t kind = 0;
  std::string attribute;
  std::vector<std::string> values;
  bool operator==(const BufferedChange&) const = default;
};
void PrintTo(const BufferedChange& change, std::ostream* out);

// What one NWDSModifyObject call carried, whatever it returned.
struct ModifyCall {
  std::string objectName;
  std::vector<BufferedChange> changes;
};

// The client library in memory, over a small object model. Objects are keyed by the exact
// name string the command passes: there is no name resolution. Attribute names are matched
// without regard to ASCII case and reported as stored. Every value is a NUL-terminated byte
// string whatever its syntax, so a value's size is its length plus one.
//
// Handles: the context handle is 1 (then 2, ...), buffers count 1, 2, 3, ... in allocation
// order and are never reused. Every call is logged with its input arguments, releases
// included; `faults` scripts the result of any call by its name (a non-zero scripted
// result makes the call return it and do nothing else).
//
// Streams live in the shared FakeFileDescriptors: NWDSOpenStream hands out a handle there
// on the stream of (object, attribute), so what the command writes through a descriptor is
// what Stream() shows afterwards.
class ScriptedClient final : public directory::ClientLibrary {
 public:
  explicit ScriptedClient(FakeFileDescriptors& descriptors) : descriptors_(descriptors) {}
  ScriptedClient(const ScriptedClient&) = delete;
  ScriptedClient& operator=(const ScriptedClient&) = delete;

  // --- The object model.
  void AddObject(std::string name, std::string baseClass);
  void AddObject(std::string name, std::string baseClass, std::string distinguishedName);
  // Sets an attribute of an object added before, replacing the values of an attribute of
  // the same name (in any case), which from now on is spelled `spelling`.
  void SetAttribute(std::string_view objectName, std::string spelling, std::uint32_t syntaxId,
                    std::vector<std::string> values);
  // The object's values of an attribute (empty for an unknown object or attribute).
  std::vector<std::string> Values(std::string_view objectName, std::string_view attribute) const;
  // The attribute's spelling as stored, if the object has it.
  std::optional<std::string> Spelling(std::string_view objectName,
                                      std::string_view attribute) const;
  void SetStream(std::string_view objectName, std::string_view attribute, std::string bytes);
  std::optional<std::string> Stream(std::string_view objectName, std::string_view attribute) const;
  void SetLocale(std::int32_t countryCode, std::int32_t codePage) {
    locale_ = {countryCode, codePage};
  }

  // --- Out values the model cannot produce.
  // Every NWDSGetAttrCount reports `count`.
  void ReportAttrCount(std::uint32_t count) { reportedAttrCount_ = count; }
  // Every NWDSGetAttrName reports `syntaxId`.
  void ReportSyntaxId(std::uint32_t syntaxId) { reportedSyntaxId_ = syntaxId; }
  // Every NWDSGetAttrName reports `count` values, whatever the reply holds.
  void ReportValueCount(std::uint32_t count) { reportedValueCount_ = count; }
  // Every successful NWDSRead leaves the iteration handle at `handle`.
  void ReportReadIterationHandle(std::int32_t handle) { reportedIteration_ = handle; }
  // A scripted failure of NWDSGetAttrCount or NWDSGetAttrName still writes the out values
  // the reply gives (and moves on in it), as a library that fills its outputs before it
  // finds the error.
  void WriteOutsOnScriptedFailure(bool write) { writeOutsOnFailure_ = write; }
  // NWDSReadObjectInfo of this object copies exactly these bytes (at most kClassNameBytes)
  // into the base class and leaves the rest of the field as it was: without a NUL among
  // them the field is not terminated.
  void SetRawBaseClass(std::string_view objectName, std::string bytes);
  // NWDSReadObjectInfo of this object writes exactly these bytes (at most
  // kDistinguishedNameBytes) as the distinguished name, with no terminator added.
  void SetRawDistinguishedName(std::string_view objectName, std::string bytes);

  // --- What happened.
  // The client calls, as text, in order ("NWDSReleaseBuf(2)").
  std::vector<std::string> Calls() const { return log().Texts(Layer::kClient); }
  std::vector<Call> CallsNamed(std::string_view name) const { return log().Named(name); }
  int CallCount(std::string_view name) const { return log().Count(name); }
  // The changes each NWDSModifyObject call carried, in call order.
  const std::vector<ModifyCall>& ModifyCalls() const { return modifyCalls_; }
  // The attribute name argument of every call of `name` (NWDSPutAttrName, NWDSPutChange,
  // NWDSOpenStream), as the command passed it.
  std::vector<std::string> AttributeNamesGiven(std::string_view name) const;
  // Buffers allocated and not yet released, in allocation order.
  std::vector<directory::BufferHandle> HeldBuffers() const;
  bool ClientStarted() const { return clientStarted_; }
  bool TablesLoaded() const { return tablesLoaded_; }
  // Context handles created and not yet released.
  std::vector<directory::ContextHandle> OpenContexts() const;

  FaultPlan faults;

  // --- The client library.
  ResultCode NWCallsInit(const void* reserved1, const void* reserved2) override;
  ResultCode NWQueryLocale(directory::LocaleInfo& locale) override;
  ResultCode NWInitUnicodeTables(std::int32_t countryCode, std::int32_t codePage) override;
  ResultCode NWReleaseUnicodeTables() override;
  ResultCode NWDSCreateContextHandle(directory::ContextHandle& context) override;
  ResultCode NWDSReleaseContext(directory::ContextHandle context) override;
  ResultCode NWDSAllocBuf(std::uint32_t size, directory::BufferHandle& buffer) override;
  ResultCode NWDSReleaseBuf(directory::BufferHandle buffer) override;
  ResultCode NWDSInitBuf(directory::ContextHandle context, std::uint32_t operation,
                         directory::BufferHandle buffer) override;
  ResultCode NWDSPutAttrName(directory::ContextHandle context, directory::BufferHandle buffer,
                             const char* attributeName) override;
  ResultCode NWDSReadObjectInfo(directory::ContextHandle context, const char* objectName,
                                char* distinguishedName, directory::ObjectInfo& info) override;
  ResultCode NWDSRead(directory::ContextHandle context, const char* objectName,
                      std::uint32_t infoType, std::uint8_t allAttributes,
                      directory::BufferHandle request, std::int32_t& iterationHandle,
                      directory::BufferHandle reply) override;
  ResultCode NWDSGetAttrCount(directory::ContextHandle context, directory::BufferHandle buffer,
                              std::uint32_t& attributeCount) override;
  ResultCode NWDSGetAttrName(directory::ContextHandle context, directory::BufferHandle buffer,
                             char* attributeName, std::uint32_t& valueCount,
                             std::uint32_t& syntaxId) override;
  ResultCode NWDSComputeAttrValSize(directory::ContextHandle context,
                                    directory::BufferHandle buffer, std::uint32_t syntaxId,
                                    std::uint32_t& size) override;
  ResultCode NWDSGetAttrVal(directory::ContextHandle context, directory::BufferHandle buffer,
                            std::uint32_t syntaxId, void* value) override;
  ResultCode NWDSPutChange(directory::ContextHandle context, directory::BufferHandle buffer,
                           std::uint32_t changeKind, const char* attributeName) override;
  ResultCode NWDSPutAttrVal(directory::ContextHandle context, directory::BufferHandle buffer,
                            std::uint32_t syntaxId, const void* value) override;
  ResultCode NWDSModifyObject(directory::ContextHandle context, const char* objectName,
                              std::int32_t& iterationHandle, std::uint8_t moreIterations,
                              directory::BufferHandle changes) override;
  ResultCode NWDSOpenStream(directory::ContextHandle context, const char* objectName,
                            const char* attributeName, std::uint32_t mode,
                            directory::StreamHandle& handle) override;

 private:
  struct Attribute {
    std::string spelling;
    std::uint32_t syntaxId = 0;
    std::vector<std::string> values;
  };
  struct Object {
    std::string name;
    std::string baseClass;
    std::string distinguishedName;
    std::optional<std::string> rawBaseClass;
    std::optional<std::string> rawDistinguishedName;
    std::vector<Attribute> attributes;
  };
  struct Buffer {
    std::uint32_t operation = 0;  // 0 until NWDSInitBuf
    std::vector<std::string> requestedNames;
    std::vector<BufferedChange> changes;
    std::vector<std::uint32_t> changeSyntaxes;  // of each change's values
    bool hasReply = false;
    std::vector<Attribute> reply;
    std::size_t nextAttribute = 0;  // index of the next attribute NWDSGetAttrName takes
    std::size_t nextValue = 0;      // of the attribute taken last
  };

  const CallLog& log() const { return descriptors_.Log(); }
  void Record(std::string name, std::vector<std::string> args);
  std::optional<ResultCode> Scripted(std::string_view name);
  bool ContextOpen(directory::ContextHandle context) const;
  Buffer* FindBuffer(directory::BufferHandle buffer);
  Object* FindObject(std::string_view name);
  const Object* FindObject(std::string_view name) const;
  static Attribute* FindAttribute(Object& object, std::string_view name);
  static const Attribute* FindAttribute(const Object& object, std::string_view name);
  // The value the last taken reply attribute offers next, or null.
  const std::string* NextValue(Buffer& buffer);

  FakeFileDescriptors& descriptors_;
  std::vector<Object> objects_;
  std::vector<std::pair<std::pair<std::string, std::string>, std::shared_ptr<std::string>>>
      streams_;  // (object, lower-case attribute) -> bytes
  directory::LocaleInfo locale_{1, 437};
  bool clientStarted_ = false;
  bool tablesLoaded_ = false;
  std::map<directory::ContextHandle, bool> contexts_;  // handle -> open
  directory::ContextHandle nextContext_ = 1;
  std::map<directory::BufferHandle, Buffer> buffers_;  // held buffers only
  directory::BufferHandle nextBuffer_ = 1;
  std::vector<ModifyCall> modifyCalls_;
  std::optional<std::uint32_t> reportedAttrCount_;
  std::optional<std::uint32_t> reportedSyntaxId_;
  std::optional<std::uint32_t> reportedValueCount_;
  std::optional<std::int32_t> reportedIteration_;
  bool writeOutsOnFailure_ = false;
};

}  // namespace dsvalcpy::fakes
