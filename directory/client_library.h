#pragma once

#include <cstddef>
#include <cstdint>

#include "directory/result_codes.h"
#include "platform/file_descriptors.h"

namespace dsvalcpy::directory {

// Handles the client library hands out. 0 is never a valid handle.
using ContextHandle = std::uint32_t;
using BufferHandle = std::uint32_t;
using StreamHandle = platform::StreamHandle;

inline constexpr std::uint32_t kBufferSize = 64512;

// Buffer operations for NWDSInitBuf.
inline constexpr std::uint32_t kBufferOperationRead = 3;
inline constexpr std::uint32_t kBufferOperationModifyEntry = 9;

// Change kinds for NWDSPutChange.
inline constexpr std::uint32_t kChangeAddValue = 5;  // no error when the value is there already
inline constexpr std::uint32_t kChangeRemoveAttribute = 6;  // removes every value

// Information type for NWDSRead: attribute names and their values.
inline constexpr std::uint32_t kInfoAttributeNamesAndValues = 1;

// Start value of the iteration handles of NWDSRead and NWDSModifyObject; a read leaves
// it at this value when its reply holds everything there is.
inline constexpr std::int32_t kIterationStart = -1;

inline constexpr std::uint32_t kSyntaxStream = 21;

// Modes for NWDSOpenStream.
inline constexpr std::uint32_t kStreamModeRead = 1;
inline constexpr std::uint32_t kStreamModeWrite = 2;

// Sizes of the name fields the library writes into, terminating NUL included.
inline constexpr std::size_t kAttributeNameBytes = 260;
inline constexpr std::size_t kClassNameBytes = 68;
// The longest distinguished name NWDSReadObjectInfo writes back, NUL included.
inline constexpr std::size_t kDistinguishedNameBytes = 1024;

struct LocaleInfo {
  std::int32_t countryCode = 0;
  std::int32_t codePage = 0;
};

// What NWDSReadObjectInfo tells about an object. The command reads only baseClass.
struct ObjectInfo {
  std::uint32_t objectFlags = 0;
  std::uint32_t subordinateCount = 0;
  std::uint32_t modificationTime = 0;
  char baseClass[kClassNameBytes] = {};
};

// The calls of the directory client library that the command makes. Arguments stand in
// the order the library takes them. Every call returns 0 on success or a negative code
// (result_codes.h), except where a comment says the result carries no meaning.
class ClientLibrary {
 public:
  virtual ~ClientLibrary() = default;

  // Starts the client. Both arguments are reserved and must be null.
  [[nodiscard]] virtual ResultCode NWCallsInit(const void* reserved1, const void* reserved2) = 0;

  // Fills `locale` with the workstation's country code and code page. The result carries
  // no meaning.
  [[nodiscard]] virtual ResultCode NWQueryLocale(LocaleInfo& locale) = 0;

  // Loads the Unicode tables for a country code and code page.
  [[nodiscard]] virtual ResultCode NWInitUnicodeTables(std::int32_t countryCode,
                                                       std::int32_t codePage) = 0;

  // Releases the Unicode tables. The result carries no meaning.
  [[nodiscard]] virtual ResultCode NWReleaseUnicodeTables() = 0;

  // Creates a context handle with the library's default settings.
  [[nodiscard]] virtual ResultCode NWDSCreateContextHandle(ContextHandle& context) = 0;

  // Releases a context handle. The release of the last context ends the run's use of the
  // directory: what the run changed is made durable first, and a failure to do so is this
  // call's result.
  [[nodiscard]] virtual ResultCode NWDSReleaseContext(ContextHandle context) = 0;

  // Allocates a buffer of `size` bytes (the command always asks for kBufferSize).
  [[nodiscard]] virtual ResultCode NWDSAllocBuf(std::uint32_t size, BufferHandle& buffer) = 0;

  // Releases a buffer. The result carries no meaning.
  [[nodiscard]] virtual ResultCode NWDSReleaseBuf(BufferHandle buffer) = 0;

  // Empties a buffer and prepares it for one buffer operation.
  [[nodiscard]] virtual ResultCode NWDSInitBuf(ContextHandle context, std::uint32_t operation,
                                               BufferHandle buffer) = 0;

  // Appends an attribute name to a read request buffer.
  [[nodiscard]] virtual ResultCode NWDSPutAttrName(ContextHandle context, BufferHandle buffer,
                                                   const char* attributeName) = 0;

  // Reads an object's distinguished name (at most kDistinguishedNameBytes, NUL included,
  // into `distinguishedName`) and its information record.
  [[nodiscard]] virtual ResultCode NWDSReadObjectInfo(ContextHandle context, const char* objectName,
                                                      char* distinguishedName,
                                                      ObjectInfo& info) = 0;

  // Reads the attributes named in `request` (or all of them when `allAttributes` is not 0)
  // of one object into `reply`. `iterationHandle` comes in as kIterationStart and goes out
  // as kIterationStart when the reply holds everything, otherwise as the point to go on
  // from. kNoSuchAttribute: the object holds no value of any requested attribute.
  [[nodiscard]] virtual ResultCode NWDSRead(ContextHandle context, const char* objectName,
                                            std::uint32_t infoType, std::uint8_t allAttributes,
                                            BufferHandle request, std::int32_t& iterationHandle,
                                            BufferHandle reply) = 0;

  // Gives the number of attributes in a read reply.
  [[nodiscard]] virtual ResultCode NWDSGetAttrCount(ContextHandle context, BufferHandle buffer,
                                                    std::uint32_t& attributeCount) = 0;

  // Takes the next attribute of a read reply: its name (at most kAttributeNameBytes, NUL
  // included), its number of values and its syntax id. Its values follow in the reply.
  [[nodiscard]] virtual ResultCode NWDSGetAttrName(ContextHandle context, BufferHandle buffer,
                                                   char* attributeName, std::uint32_t& valueCount,
                                                   std::uint32_t& syntaxId) = 0;

  // Gives the byte size of the next value in a read reply without moving past it.
  [[nodiscard]] virtual ResultCode NWDSComputeAttrValSize(ContextHandle context,
                                                          BufferHandle buffer,
                                                          std::uint32_t syntaxId,
                                                          std::uint32_t& size) = 0;

  // Copies the next value of a read reply into `value`, which holds at least the size
  // NWDSComputeAttrValSize gave, and moves past it.
  [[nodiscard]] virtual ResultCode NWDSGetAttrVal(ContextHandle context, BufferHandle buffer,
                                                  std::uint32_t syntaxId, void* value) = 0;

  // Appends a change of an attribute to a modify buffer.
  [[nodiscard]] virtual ResultCode NWDSPutChange(ContextHandle context, BufferHandle buffer,
                                                 std::uint32_t changeKind,
                                                 const char* attributeName) = 0;

  // Appends the value of the change before it to a modify buffer. The value's length
  // follows from its syntax.
  [[nodiscard]] virtual ResultCode NWDSPutAttrVal(ContextHandle context, BufferHandle buffer,
                                                  std::uint32_t syntaxId, const void* value) = 0;

  // Applies the changes of a modify buffer to one object, all of them or none.
  [[nodiscard]] virtual ResultCode NWDSModifyObject(ContextHandle context, const char* objectName,
                                                    std::int32_t& iterationHandle,
                                                    std::uint8_t moreIterations,
                                                    BufferHandle changes) = 0;

  // Opens the stream of one object's stream attribute for reading or writing. On success
  // `handle` is positioned at the stream's start and is the caller's to close.
  [[nodiscard]] virtual ResultCode NWDSOpenStream(ContextHandle context, const char* objectName,
                                                  const char* attributeName, std::uint32_t mode,
                                                  StreamHandle& handle) = 0;
};

}  // namespace dsvalcpy::directory
