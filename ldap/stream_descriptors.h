#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "directory/result_codes.h"
#include "platform/file_descriptors.h"

namespace dsvalcpy::ldap {

using directory::ResultCode;

// Where a stream's bytes live: the value of one attribute of one entry.
class StreamStore {
 public:
  virtual ~StreamStore() = default;

  // Makes `bytes` the single value of `attribute` on the entry `dn`, on the server, before
  // it returns. 0 or a code.
  [[nodiscard]] virtual ResultCode ReplaceStreamValue(const std::string& dn,
                                                      const std::string& attribute,
                                                      std::string_view bytes) = 0;
};

// The descriptor operations over an LDAP tree's stream handles. A stream handle is no file
// descriptor: it names the bytes of one attribute value as the tree read them. Reads serve
// those bytes. A size change or a write builds the new bytes and hands them to the
// StreamStore at once, so the server holds them when the call returns; a refused change
// returns -1 and leaves the stream as it was. Descriptors are binary only: a wrapping
// asking for text mode is refused.
class StreamDescriptors final : public platform::FileDescriptors {
 public:
  explicit StreamDescriptors(StreamStore& store) : store_(store) {}

  // Takes the bytes of a stream value and returns a new handle on them, positioned at the
  // start; only a writable handle may change them.
  [[nodiscard]] platform::StreamHandle Open(std::string dn, std::string attribute,
                                            std::string bytes, bool writable);

  [[nodiscard]] platform::Descriptor OpenOsfHandle(platform::StreamHandle handle,
                                                   int flags) override;
  [[nodiscard]] std::int32_t FileLength(platform::Descriptor descriptor) override;
  [[nodiscard]] std::int32_t Read(platform::Descriptor descriptor, void* buffer,
                                  std::uint32_t count) override;
  [[nodiscard]] std::int32_t ChangeSize(platform::Descriptor descriptor,
                                        std::int32_t size) override;
  [[nodiscard]] std::int32_t Write(platform::Descriptor descriptor, const void* buffer,
                                   std::uint32_t count) override;
  [[nodiscard]] std::int32_t Close(platform::Descriptor descriptor) override;

 private:
  struct Stream {
    std::string dn;
    std::string attribute;
    std::string bytes;
    std::size_t position = 0;
    bool writable = false;
    bool wrapped = false;  // a descriptor stands for the handle
    bool append = false;
  };

  // The stream a descriptor names, or nullptr.
  [[nodiscard]] Stream* Wrapped(platform::Descriptor descriptor);
  // Stores `bytes` as the stream's new content; false when the server refused them.
  [[nodiscard]] bool Store(Stream& stream, std::string bytes);

  StreamStore& store_;
  std::map<std::intptr_t, Stream> streams_;
  std::intptr_t nextHandle_ = 1;
};

}  // namespace dsvalcpy::ldap
