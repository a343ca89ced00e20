#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/client_result_codes.h"
#include "client/tree.h"
#include "directory/client_library.h"

namespace dsvalcpy::client {

// One directory buffer: a byte array of kBufferSize bytes that holds everything the buffer
// holds, its state included. Every call checks what it reads against the header, so any
// bytes at all in the array give a code, never undefined behaviour.
//
// Layout. All numbers are 32-bit unsigned, little-endian.
//
//   Header, bytes 0 to 31:
//     0  operation    0 never initialised, 3 read request, 9 modify entry,
//                     0x103 read reply (written by NWDSRead, never by NWDSInitBuf)
//     4  used         bytes in use, the header included (32 up to the buffer's size)
//     8  cursor       offset of what the next get takes (read replies only)
//    12  count        names in a request, changes in a modify buffer, attributes in a reply
//    16  taken        read reply: attributes taken by NWDSGetAttrName so far
//    20  values left  read reply: values of the current attribute not yet taken
//    24  syntax       read reply: syntax id of the current attribute
//    28  pending      modify entry: 1 while the last change is an add still without its value
//
//   Items, from byte 32 on, `count` of them:
//     read request  per name:      length n, n bytes of the name (no NUL)
//     read reply    per attribute: length n, n bytes of the name, syntax id, value count v,
//                                  then v values in the format of value_format.h
//     modify entry  per change:    kind, length n, n bytes of the name; for an add (kind 5)
//                                  the syntax id and the value in the format of
//                                  value_format.h follow
//
// A reply's value count is the number of values in that reply, which may be fewer than the
// object holds (see WriteReply).
class DirectoryBuffer {
 public:
  static constexpr std::uint32_t kHeaderBytes = 32;
  static constexpr std::uint32_t kOperationReadReply = 0x103;
  // A buffer must hold its header and one small item.
  static constexpr std::uint32_t kMinimumSize = 64;

  // `size` is what the caller asked for (kMinimumSize up to kBufferSize): the room that puts
  // and replies may use. The array is always kBufferSize bytes, all zero at first.
  explicit DirectoryBuffer(std::uint32_t size = directory::kBufferSize);

  // The whole array, for tests that look at or damage the bytes. Whatever is done to it,
  // the next ChangeList decodes the whole list afresh.
  [[nodiscard]] std::span<std::uint8_t> bytes() {
    ForgetDecoded();
    return bytes_;
  }
  [[nodiscard]] std::uint32_t size() const { return size_; }

  // Empties the buffer for kBufferOperationRead or kBufferOperationModifyEntry.
  [[nodiscard]] ResultCode Init(std::uint32_t operation);

  // Read requests.
  [[nodiscard]] ResultCode PutAttrName(std::string_view attributeName);
  [[nodiscard]] ResultCode RequestedNames(std::vector<std::string>& attributeNames) const;

  // Modify buffers. PutAttrVal reads the caller's value in the format of value_format.h and
  // reads no further than its end (for text: its NUL), or kBufferSize bytes.
  [[nodiscard]] ResultCode PutChange(std::uint32_t changeKind, std::string_view attributeName);
  [[nodiscard]] ResultCode PutAttrVal(std::uint32_t syntaxId, const void* value);
  // The changes, decoded: a view of the buffer's own list, valid until the buffer is next
  // used. `repeated` is how many of them, from the first on, are the changes of the list
  // this call handed out last time, unchanged. Puts only ever append to a modify buffer,
  // so a list that grew by one change between calls costs the decoding of that change.
  [[nodiscard]] ResultCode ChangeList(const std::vector<Change>*& changes,
                                      std::size_t& repeated) const;
  // The same list, copied.
  [[nodiscard]] ResultCode Changes(std::vector<Change>& changes) const;

  // Read replies. WriteReply makes the buffer the reply holding the values of `attributes`
  // from position `start` on (values counted across attributes, in order), as many as fit.
  // `next` is -1 when every value from `start` on is in the reply, otherwise the position of
  // the first value left out. Attributes without values are left out. kValueTooLarge when
  // not even the first value fits; kInvalidValue when a value is no value of its syntax.
  [[nodiscard]] ResultCode WriteReply(const std::vector<AttributeValues>& attributes,
                                      std::uint64_t start, std::int64_t& next);
  [[nodiscard]] ResultCode GetAttrCount(std::uint32_t& attributeCount) const;
  // Skips what is left of the current attribute's values.
  [[nodiscard]] ResultCode GetAttrName(std::string& attributeName, std::uint32_t& valueCount,
                                       std::uint32_t& syntaxId);
  [[nodiscard]] ResultCode ComputeAttrValSize(std::uint32_t syntaxId, std::uint32_t& size) const;
  // Copies the value, exactly the size ComputeAttrValSize gives, and moves past it.
  [[nodiscard]] ResultCode GetAttrVal(std::uint32_t syntaxId, void* value);

 private:
  struct Header {
    std::uint32_t operation = 0;
    std::uint32_t used = 0;
    std::uint32_t cursor = 0;
    std::uint32_t count = 0;
    std::uint32_t taken = 0;
    std::uint32_t valuesLeft = 0;
    std::uint32_t syntax = 0;
    std::uint32_t pending = 0;
  };

  // Loads the header and checks that it is sound and of `operation`.
  [[nodiscard]] ResultCode Load(std::uint32_t operation, Header& header) const;
  void Store(const Header& header);
  // The next value of the current reply attribute: its offset and size.
  [[nodiscard]] ResultCode NextValue(const Header& header, std::uint32_t syntaxId,
                                     std::uint32_t& size) const;

  void ForgetDecoded();

  std::vector<std::uint8_t> bytes_;
  std::uint32_t size_;
  // What ChangeList decoded last: the changes and the end of the bytes they came from. Only
  // the calls that append (PutChange, PutAttrVal) keep it; every other call that writes
  // the array forgets it, and a header that no longer covers it drops it.
  mutable std::vector<Change> decoded_;
  mutable std::uint32_t decodedEnd_ = kHeaderBytes;
};

}  // namespace dsvalcpy::client
