/*
 * Keeps directory requests and replies in one byte array: a header of eight words, then items
 * packed end to end. A request starts with Init; a read then takes names, and a modify takes
 * changes, each add change followed by its value. A reply is written whole by WriteReply and taken
 * apart in order, an attribute's name first and then its values. Puts and gets work on a local
 * copy of the header and store it only once they succeed, so a failed one leaves the buffer where
 * it was. Decoded changes are kept between calls, so that a growing change list is not decoded
 * from the start each time.
 */
#include "client/directory_buffer.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "client/value_format.h"

namespace dsvalcpy::client {
namespace {

using directory::kAttributeNameBytes;
using directory::kBufferOperationModifyEntry;
using directory::kBufferOperationRead;
using directory::kBufferSize;
using directory::kChangeAddValue;
using directory::kChangeRemoveAttribute;
using directory::kSuccess;

constexpr std::uint32_t kWordBytes = 4;
// The longest attribute name a buffer takes: it must fit the caller's name field.
constexpr std::size_t kMaxAttributeName = kAttributeNameBytes - 1;

// Least significant byte first, whatever the machine's own order: the bytes 05 01 00 00 give 261.
// Going byte by byte also allows any address, which is needed because names of any length leave
// later words unaligned.
[[nodiscard]] std::uint32_t LoadWord(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

void StoreWord(std::uint8_t* p, std::uint32_t word) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(word >> (8 * i));
}

// Takes items from the bytes between a position and the end of the used part, refusing
// every take that would pass that end.
class Reader {
 public:
  // The position must not lie past the end, nor the end past the bytes. The checks below compare
  // against end_ - position_, which is unsigned and would wrap to a huge number otherwise;
  // comparing this way also keeps a very large count from overflowing a sum.
  Reader(std::span<const std::uint8_t> bytes, std::uint32_t position, std::uint32_t end)
      : bytes_(bytes), position_(position), end_(end) {}

  [[nodiscard]] std::uint32_t position() const { return position_; }
  [[nodiscard]] std::span<const std::uint8_t> rest() const {
    return bytes_.subspan(position_, end_ - position_);
  }
  [[nodiscard]] bool Skip(std::uint32_t count) {
    if (count > end_ - position_) return false;
    position_ += count;
    return true;
  }
  [[nodiscard]] bool Word(std::uint32_t& word) {
    if (end_ - position_ < kWordBytes) return false;
    word = LoadWord(bytes_.data() + position_);
    position_ += kWordBytes;
    return true;
  }
  [[nodiscard]] bool Text(std::uint32_t length, std::string& text) {
    if (length > end_ - position_) return false;
    text.assign(reinterpret_cast<const char*>(bytes_.data() + position_), length);
    position_ += length;
    return true;
  }
  // A name: its length, then its bytes; empty or over-long names are not valid layout.
  [[nodiscard]] bool Name(std::string& name) {
    // A failure here can leave the position after the length word, so a caller gives up on the
    // reader instead of trying again.
    std::uint32_t length = 0;
    return Word(length) && length > 0 && length <= kMaxAttributeName && Text(length, name);
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::uint32_t position_;
  std::uint32_t end_;
};

[[nodiscard]] bool IsKnownOperation(std::uint32_t operation) {
  return operation == kBufferOperationRead || operation == kBufferOperationModifyEntry ||
         operation == DirectoryBuffer::kOperationReadReply;
}

[[nodiscard]] ResultCode CheckAttributeName(std::string_view name) {
  if (name.empty()) return kBadArgument;
  if (name.size() > kMaxAttributeName) return kNameTooLong;
  return kSuccess;
}

}  // namespace

// The array has the full kBufferSize whatever size is asked for; size_ only limits how much of it
// may be used. The zero fill makes the operation word 0, which Load reports as not initialized.
DirectoryBuffer::DirectoryBuffer(std::uint32_t size)
    : bytes_(kBufferSize, 0), size_(std::clamp(size, kMinimumSize, kBufferSize)) {}

// The header comes from raw bytes, so it is checked on every call. After success kHeaderBytes <=
// cursor <= used <= size_ holds, and the other methods rely on it when they subtract used from
// size_ or the cursor from used.
ResultCode DirectoryBuffer::Load(std::uint32_t operation, Header& header) const {
  const std::uint8_t* p = bytes_.data();
  header = {LoadWord(p),      LoadWord(p + 4),  LoadWord(p + 8),  LoadWord(p + 12),
            LoadWord(p + 16), LoadWord(p + 20), LoadWord(p + 24), LoadWord(p + 28)};
  if (header.operation == 0) return kBufferNotInitialized;
  if (!IsKnownOperation(header.operation)) return kBufferCorrupt;
  if (header.operation != operation) return kBufferWrongOperation;
  if (header.used < kHeaderBytes || header.used > size_) return kBufferCorrupt;
  if (header.cursor < kHeaderBytes || header.cursor > header.used) return kBufferCorrupt;
  if (header.taken > header.count || header.pending > 1) return kBufferCorrupt;
  return kSuccess;
}

void DirectoryBuffer::Store(const Header& header) {
  std::uint8_t* p = bytes_.data();
  // The order must match the one Load reads, word for word.
  const std::uint32_t words[] = {header.operation, header.used,   header.cursor,
                                 header.count,     header.taken,  header.valuesLeft,
                                 header.syntax,    header.pending};
  for (std::uint32_t word : words) {
    StoreWord(p, word);
    p += kWordBytes;
  }
}

ResultCode DirectoryBuffer::Init(std::uint32_t operation) {
  // A reply is not a valid choice here, although Load knows its operation: only WriteReply makes
  // one.
  if (operation != kBufferOperationRead && operation != kBufferOperationModifyEntry) {
    return kBadArgument;
  }
  ForgetDecoded();
  Header header;
  header.operation = operation;
  header.used = kHeaderBytes;
  header.cursor = kHeaderBytes;
  Store(header);
  return kSuccess;
}

ResultCode DirectoryBuffer::PutAttrName(std::string_view attributeName) {
  Header header;
  ResultCode result = Load(kBufferOperationRead, header);
  if (result != kSuccess) return result;
  result = CheckAttributeName(attributeName);
  if (result != kSuccess) return result;
  const std::uint32_t length = static_cast<std::uint32_t>(attributeName.size());
  // The length has passed CheckAttributeName, so the sum cannot wrap. "Title" takes 4 + 5 = 9
  // bytes; no NUL is stored.
  if (kWordBytes + length > size_ - header.used) return kBufferFull;
  StoreWord(bytes_.data() + header.used, length);
  std::memcpy(bytes_.data() + header.used + kWordBytes, attributeName.data(), length);
  header.used += kWordBytes + length;
  ++header.count;
  Store(header);
  return kSuccess;
}

ResultCode DirectoryBuffer::RequestedNames(std::vector<std::string>& attributeNames) const {
  attributeNames.clear();
  Header header;
  const ResultCode result = Load(kBufferOperationRead, header);
  if (result != kSuccess) return result;
  Reader reader(bytes_, kHeaderBytes, header.used);
  // Names are gathered here first, so the caller gets the whole list or an empty one, never a
  // part.
  std::vector<std::string> names;
  for (std::uint32_t i = 0; i < header.count; ++i) {
    std::string name;
    if (!reader.Name(name)) return kBufferCorrupt;
    names.push_back(std::move(name));
  }
  // The count and the used length must end at the same byte; bytes left over mean that one of them
  // is wrong.
  if (reader.position() != header.used) return kBufferCorrupt;
  attributeNames = std::move(names);
  return kSuccess;
}

ResultCode DirectoryBuffer::PutChange(std::uint32_t changeKind, std::string_view attributeName) {
  Header header;
  ResultCode result = Load(kBufferOperationModifyEntry, header);
  if (result != kSuccess) return result;
  // An add change still waits for its value, and another change here would be read back as that
  // value.
  if (header.pending != 0) return kChangeWithoutValue;
  if (changeKind != kChangeAddValue && changeKind != kChangeRemoveAttribute) {
    return kBadChangeKind;
  }
  result = CheckAttributeName(attributeName);
  if (result != kSuccess) return result;
  const std::uint32_t length = static_cast<std::uint32_t>(attributeName.size());
  // A change is its kind, the name's length and the name: 4 + 4 + 5 = 13 bytes for "Title".
  if (2 * kWordBytes + length > size_ - header.used) return kBufferFull;
  std::uint8_t* p = bytes_.data() + header.used;
  StoreWord(p, changeKind);
  StoreWord(p + kWordBytes, length);
  std::memcpy(p + 2 * std::size_t{kWordBytes}, attributeName.data(), length);
  header.used += 2 * kWordBytes + length;
  ++header.count;
  // An add change must be followed by PutAttrVal, which clears this mark; a remove change is
  // complete as it stands.
  header.pending = changeKind == kChangeAddValue ? 1 : 0;
  Store(header);
  return kSuccess;
}

ResultCode DirectoryBuffer::PutAttrVal(std::uint32_t syntaxId, const void* value) {
  Header header;
  ResultCode result = Load(kBufferOperationModifyEntry, header);
  if (result != kSuccess) return result;
  if (value == nullptr) return kBadArgument;
  if (header.pending == 0) return kChangeWithoutValue;
  if (!IsKnownSyntax(syntaxId)) return kUnknownSyntax;
  // The value tells its own length. A value that does not end within a whole buffer can
  // never be put, whatever room is left: it is no value of its syntax.
  std::uint32_t size = 0;
  const std::span<const std::uint8_t> caller(static_cast<const std::uint8_t*>(value), kBufferSize);
  result = MeasureEncoded(syntaxId, caller, size);
  if (result != kSuccess) return result;
  // The first test protects the subtraction in the second: with 3 bytes left, 3 - 4 would wrap to
  // a huge number and any size would seem to fit. When the buffer is full the change stays
  // pending, and ChangeList refuses the buffer in that state.
  if (size_ - header.used < kWordBytes || size > size_ - header.used - kWordBytes) {
    return kBufferFull;
  }
  StoreWord(bytes_.data() + header.used, syntaxId);
  std::memcpy(bytes_.data() + header.used + kWordBytes, value, size);
  header.used += kWordBytes + size;
  header.pending = 0;
  Store(header);
  return kSuccess;
}

// Must run whenever the array is rewritten from its start, or ChangeList would take old changes
// for the new contents.
void DirectoryBuffer::ForgetDecoded() {
  decoded_.clear();
  decodedEnd_ = kHeaderBytes;
}

// Decodes only what was added since the last successful call. If 3 changes were decoded then and 2
// were put since, the list has 5 and `repeated` is 3. The list belongs to the buffer, and a later
// call may grow or clear it. Although const, this updates the kept list, so two threads must not
// call it on one buffer at once.
ResultCode DirectoryBuffer::ChangeList(const std::vector<Change>*& changes,
                                       std::size_t& repeated) const {
  changes = nullptr;
  repeated = 0;
  Header header;
  const ResultCode result = Load(kBufferOperationModifyEntry, header);
  if (result != kSuccess) return result;
  if (header.pending != 0) return kChangeWithoutValue;

  // The command's change list grows by one change between modifies. The bytes up to
  // decodedEnd_ are the ones decoded last time, untouched since: only puts wrote the array
  // after that, and they write past the end of what is in use. A header that covers less
  // (damaged, or rewritten by hand) makes the whole list decoded anew.
  if (header.used < decodedEnd_ || header.count < decoded_.size()) {
    decoded_.clear();
    decodedEnd_ = kHeaderBytes;
  }
  const std::size_t kept = decoded_.size();
  Reader reader(bytes_, decodedEnd_, header.used);
  for (std::uint32_t i = static_cast<std::uint32_t>(kept); i < header.count; ++i) {
    Change change;
    bool sound = reader.Word(change.kind) && reader.Name(change.attributeName);
    if (sound && change.kind == kChangeAddValue) {
      std::uint32_t size = 0;
      // The value is measured against the bytes that are left before it is decoded, so decoding
      // gets exactly the value's own bytes.
      sound = reader.Word(change.syntaxId) &&
              MeasureEncoded(change.syntaxId, reader.rest(), size) == kSuccess;
      if (sound) {
        change.value = DecodeMeasured(change.syntaxId, reader.rest().first(size));
        sound = reader.Skip(size);
      }
    } else if (sound && change.kind != kChangeRemoveAttribute) {
      sound = false;
    }
    if (!sound) {
      decoded_.resize(kept);  // what was there before stays what it was
      return kBufferCorrupt;
    }
    decoded_.push_back(std::move(change));
  }
  // decodedEnd_ moves only after this check, so it and the kept list always describe the same
  // changes, even after a failure.
  if (reader.position() != header.used) {
    decoded_.resize(kept);
    return kBufferCorrupt;
  }
  decodedEnd_ = header.used;
  changes = &decoded_;
  repeated = kept;
  return kSuccess;
}

ResultCode DirectoryBuffer::Changes(std::vector<Change>& changes) const {
  changes.clear();
  const std::vector<Change>* list = nullptr;
  std::size_t repeated = 0;
  const ResultCode result = ChangeList(list, repeated);
  // A copy, so the caller's list does not change with later puts.
  if (result == kSuccess) changes = *list;
  return result;
}

// `start` and `next` count values across all attributes in order, and a `next` of -1 means nothing
// is left. With attributes of 3 and 4 values, a start of 4 skips the first attribute and begins at
// the second value of the other; if two values fit, `next` is 3 + 1 + 2 = 6. An attribute without
// values does not appear in a reply.
ResultCode DirectoryBuffer::WriteReply(const std::vector<AttributeValues>& attributes,
                                       std::uint64_t start, std::int64_t& next) {
  // Until the reply is complete the buffer holds no reply at all, so a failure cannot leave
  // a reply behind that looks whole.
  ForgetDecoded();
  Header header;
  Store(header);
  header.operation = kOperationReadReply;
  header.used = kHeaderBytes;
  header.cursor = kHeaderBytes;
  next = -1;

  std::uint64_t position = 0;  // of the first value of the attribute at hand
  for (const AttributeValues& attribute : attributes) {
    const std::uint64_t valueCount = attribute.values.size();
    if (position + valueCount <= start) {
      position += valueCount;
      continue;
    }
    if (attribute.name.empty() || attribute.name.size() > kMaxAttributeName) return kNameTooLong;
    const std::uint64_t first = start > position ? start - position : 0;
    const std::uint32_t attributeStart = header.used;
    // Name length, syntax and value count, plus the name: 12 + 5 = 17 bytes for "Title". The first
    // value must fit together with these, so no attribute is written without a value.
    const std::uint64_t headerCost = 3 * std::uint64_t{kWordBytes} + attribute.name.size();
    std::uint32_t written = 0;
    for (std::uint64_t i = first; i < valueCount; ++i) {
      const Value& value = attribute.values[i];
      const ResultCode result = CheckValue(attribute.syntaxId, value);
      if (result != kSuccess) return result;
      std::string encoded;
      AppendEncoded(attribute.syntaxId, value, encoded);
      const std::uint64_t cost = encoded.size() + (written == 0 ? headerCost : 0);
      if (cost > size_ - header.used) break;
      if (written == 0) {
        std::uint8_t* p = bytes_.data() + header.used;
        StoreWord(p, static_cast<std::uint32_t>(attribute.name.size()));
        std::memcpy(p + kWordBytes, attribute.name.data(), attribute.name.size());
        StoreWord(p + kWordBytes + attribute.name.size(), attribute.syntaxId);
        header.used += static_cast<std::uint32_t>(headerCost);
        ++header.count;
      }
      std::memcpy(bytes_.data() + header.used, encoded.data(), encoded.size());
      header.used += static_cast<std::uint32_t>(encoded.size());
      ++written;
    }
    if (written > 0) {
      // How many values fit is known only now, so the count goes into the gap left for it, after
      // the name and the syntax.
      StoreWord(bytes_.data() + attributeStart + kWordBytes + attribute.name.size() + kWordBytes,
                written);
    }
    if (first + written < valueCount) {
      // Not even one value fitted into an empty reply. Handing back a point to go on from would
      // give the same point again on every further read.
      if (header.count == 0) return kValueTooLarge;
      next = static_cast<std::int64_t>(position + first + written);
      break;
    }
    position += valueCount;
  }
  Store(header);
  return kSuccess;
}

// Counts the attributes in this reply alone; one whose values are split over two replies counts in
// both.
ResultCode DirectoryBuffer::GetAttrCount(std::uint32_t& attributeCount) const {
  Header header;
  const ResultCode result = Load(kOperationReadReply, header);
  if (result != kSuccess) return result;
  attributeCount = header.count;
  return kSuccess;
}

// Measures the value at the cursor without moving it, so a caller can ask for the size and then
// take the same value.
ResultCode DirectoryBuffer::NextValue(const Header& header, std::uint32_t syntaxId,
                                      std::uint32_t& size) const {
  if (header.valuesLeft == 0) return kBufferEnd;
  if (syntaxId != header.syntax) return kSyntaxMismatch;
  const Reader reader(bytes_, header.cursor, header.used);
  const ResultCode result = MeasureEncoded(syntaxId, reader.rest(), size);
  // The bytes are the buffer's own, so a bad value means a damaged buffer, not a bad argument.
  if (result == kInvalidValue) return kBufferCorrupt;
  return result;
}

ResultCode DirectoryBuffer::GetAttrName(std::string& attributeName, std::uint32_t& valueCount,
                                        std::uint32_t& syntaxId) {
  Header header;
  ResultCode result = Load(kOperationReadReply, header);
  if (result != kSuccess) return result;
  if (header.taken == header.count) return kBufferEnd;
  // Values the caller did not take are skipped. The layout keeps no total length for them, so each
  // is measured to find where the next attribute starts.
  while (header.valuesLeft > 0) {
    std::uint32_t size = 0;
    result = NextValue(header, header.syntax, size);
    if (result != kSuccess) return kBufferCorrupt;
    header.cursor += size;
    --header.valuesLeft;
  }
  Reader reader(bytes_, header.cursor, header.used);
  std::string name;
  std::uint32_t syntax = 0;
  std::uint32_t count = 0;
  if (!reader.Name(name) || !reader.Word(syntax) || !reader.Word(count)) return kBufferCorrupt;
  header.cursor = reader.position();
  header.valuesLeft = count;
  header.syntax = syntax;
  ++header.taken;
  Store(header);
  // The caller's variables are set only after every read has succeeded.
  attributeName = std::move(name);
  valueCount = count;
  syntaxId = syntax;
  return kSuccess;
}

ResultCode DirectoryBuffer::ComputeAttrValSize(std::uint32_t syntaxId, std::uint32_t& size) const {
  Header header;
  const ResultCode result = Load(kOperationReadReply, header);
  if (result != kSuccess) return result;
  return NextValue(header, syntaxId, size);
}

// `value` must have room for the size ComputeAttrValSize gives, as no room is passed in to check
// against. After an attribute's last value this returns kBufferEnd until GetAttrName moves on to
// the next.
ResultCode DirectoryBuffer::GetAttrVal(std::uint32_t syntaxId, void* value) {
  Header header;
  ResultCode result = Load(kOperationReadReply, header);
  if (result != kSuccess) return result;
  if (value == nullptr) return kBadArgument;
  std::uint32_t size = 0;
  result = NextValue(header, syntaxId, size);
  if (result != kSuccess) return result;
  std::memcpy(value, bytes_.data() + header.cursor, size);
  header.cursor += size;
  --header.valuesLeft;
  Store(header);
  return kSuccess;
}

}  // namespace dsvalcpy::client
