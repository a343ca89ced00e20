// The buffer layer's gets over arbitrary bytes. The input becomes a buffer's whole array
// (header included), as a damaged or hostile buffer would hold it; every get must then give
// a code or a value that lies within the buffer, never read or write out of bounds. Each
// value is copied into a heap block of exactly the size ComputeAttrValSize gave, so a get
// that writes one byte more is caught by the address sanitizer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "client/directory_buffer.h"
#include "client/value_format.h"
#include "directory/client_library.h"

namespace {

using dsvalcpy::client::Change;
using dsvalcpy::client::DirectoryBuffer;
using dsvalcpy::directory::kBufferSize;

void Require(bool condition) {
  if (!condition) std::abort();
}

// Walks a read reply the way the command does, taking every attribute and every value.
void TakeReply(DirectoryBuffer& buffer) {
  std::uint32_t count = 0;
  if (buffer.GetAttrCount(count) != 0) return;
  // Each attribute takes at least 12 bytes of the buffer, so no sound reply has more.
  for (std::uint32_t a = 0; a < count && a <= kBufferSize / 12; ++a) {
    std::string name;
    std::uint32_t values = 0;
    std::uint32_t syntax = 0;
    if (buffer.GetAttrName(name, values, syntax) != 0) return;
    Require(!name.empty() && name.size() < dsvalcpy::directory::kAttributeNameBytes);
    for (std::uint32_t v = 0; v < values && v <= kBufferSize; ++v) {
      std::uint32_t size = 0;
      if (buffer.ComputeAttrValSize(syntax, size) != 0) break;
      Require(size > 0 && size <= buffer.size());
      std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[size]);
      if (buffer.GetAttrVal(syntax, block.get()) != 0) break;
      // What was copied is one whole value of its syntax, and nothing more.
      std::uint32_t measured = 0;
      Require(dsvalcpy::client::MeasureEncoded(syntax, {block.get(), size}, measured) == 0);
      Require(measured == size);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first two bytes pick the room the buffer was allocated with.
  const std::uint32_t room =
      DirectoryBuffer::kMinimumSize + ((std::uint32_t{data[0]} << 8 | data[1]) % kBufferSize);
  data += 2;
  size -= 2;

  DirectoryBuffer buffer(room);
  std::memcpy(buffer.bytes().data(), data, std::min<std::size_t>(size, kBufferSize));

  TakeReply(buffer);

  std::vector<std::string> names;
  if (buffer.RequestedNames(names) == 0) {
    for (const std::string& name : names) Require(!name.empty());
  }
  std::vector<Change> changes;
  if (buffer.Changes(changes) == 0) {
    for (const Change& change : changes) Require(!change.attributeName.empty());
  }

  // A put over the same damaged bytes is refused or lands within the room. The buffer
  // remembers what it decoded before; its answer must be what a buffer that never decoded
  // anything gives for the same bytes.
  const std::uint32_t syntax = size > 0 ? data[0] % 24 : 3;
  if (buffer.PutChange(dsvalcpy::directory::kChangeAddValue, "Title") == 0) {
    std::vector<std::uint8_t> value(kBufferSize, 0);
    std::memcpy(value.data(), data, std::min<std::size_t>(size, kBufferSize - 1));
    // Refused or not, what follows holds: the decoded changes must match a fresh buffer's.
    (void)buffer.PutAttrVal(syntax, value.data());
    std::vector<Change> after;
    const auto result = buffer.Changes(after);
    DirectoryBuffer fresh(room);
    std::memcpy(fresh.bytes().data(), buffer.bytes().data(), kBufferSize);
    std::vector<Change> expected;
    Require(fresh.Changes(expected) == result);
    Require(after.size() == expected.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
      Require(after[i].kind == expected[i].kind && after[i].syntaxId == expected[i].syntaxId &&
              after[i].attributeName == expected[i].attributeName &&
              after[i].value == expected[i].value);
    }
  }
  return 0;
}
