/*
 * Converts attribute values between the bare form a tree holds and the self-delimiting form used
 * in buffers. Going out, a value must pass CheckValue before EncodedSize and AppendEncoded, which
 * treat an unknown syntax id as an integer. Coming in, MeasureEncoded finds where a value ends,
 * and DecodeMeasured strips the framing from exactly that span. No state is kept between calls.
 */
#include "client/value_format.h"

#include "client/syntax_ids.h"

namespace dsvalcpy::client {
namespace {

using directory::kSuccess;

constexpr std::size_t kWordBytes = 4;

// The caller must have made sure of 4 bytes. The bytes 05 01 00 00 give 261.
[[nodiscard]] std::uint32_t LoadWord(std::span<const std::uint8_t> bytes) {
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
         std::uint32_t{bytes[3]} << 24;
}

void AppendWord(std::string& out, std::uint32_t word) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((word >> shift) & 0xFF);
}

}  // namespace

bool IsTextSyntax(std::uint32_t syntaxId) {
  // Every id in this range counts as text, so a syntax with other framing must not be numbered
  // inside it.
  return syntaxId >= kSyntaxDistinguishedName && syntaxId <= kSyntaxClassName;
}

bool IsKnownSyntax(std::uint32_t syntaxId) {
  return IsTextSyntax(syntaxId) || syntaxId == kSyntaxInteger || syntaxId == kSyntaxOctetString ||
         syntaxId == kSyntaxStream;
}

ResultCode CheckValue(std::uint32_t syntaxId, std::string_view value) {
  if (IsTextSyntax(syntaxId)) {
    return value.find('\0') == std::string_view::npos ? kSuccess : kInvalidValue;
  }
  switch (syntaxId) {
    case kSyntaxInteger:
      return value.size() == kWordBytes ? kSuccess : kInvalidValue;
    case kSyntaxOctetString:
      // Leaves room for the length word, so the encoded size still fits in 32 bits.
      return value.size() <= UINT32_MAX - kWordBytes ? kSuccess : kInvalidValue;
    case kSyntaxStream:
      return value.empty() ? kSuccess : kInvalidValue;
    default:
      return kUnknownSyntax;
  }
}

std::size_t EncodedSize(std::uint32_t syntaxId, std::string_view value) {
  if (IsTextSyntax(syntaxId)) return value.size() + 1;
  if (syntaxId == kSyntaxOctetString) return kWordBytes + value.size();
  return kWordBytes;  // integer, stream
}

void AppendEncoded(std::uint32_t syntaxId, std::string_view value, std::string& out) {
  if (IsTextSyntax(syntaxId)) {
    out.append(value);
    out += '\0';
  } else if (syntaxId == kSyntaxOctetString) {
    AppendWord(out, static_cast<std::uint32_t>(value.size()));
    out.append(value);
  } else if (syntaxId == kSyntaxStream) {
    AppendWord(out, 0);
  } else {
    out.append(value);  // integer: already 4 bytes little-endian
  }
}

ResultCode MeasureEncoded(std::uint32_t syntaxId, std::span<const std::uint8_t> bytes,
                          std::uint32_t& size) {
  if (!IsKnownSyntax(syntaxId)) return kUnknownSyntax;
  if (IsTextSyntax(syntaxId)) {
    // Reads byte by byte up to the terminator: a caller's text block may end right after it.
    for (std::size_t i = 0; i < bytes.size() && i < UINT32_MAX; ++i) {
      if (bytes[i] == 0) {
        // The loop bound keeps i + 1 within 32 bits; "abc" and its NUL measure 4.
        size = static_cast<std::uint32_t>(i + 1);
        return kSuccess;
      }
    }
    return kInvalidValue;
  }
  if (bytes.size() < kWordBytes) return kInvalidValue;
  switch (syntaxId) {
    case kSyntaxOctetString: {
      // Summed in 64 bits: a length of 0xFFFFFFFF gives 4294967299 and is refused, where a 32-bit
      // sum would wrap to 3 and pass.
      const std::uint64_t total = std::uint64_t{kWordBytes} + LoadWord(bytes);
      if (total > bytes.size() || total > UINT32_MAX) return kInvalidValue;
      size = static_cast<std::uint32_t>(total);
      return kSuccess;
    }
    case kSyntaxStream:
      if (LoadWord(bytes) != 0) return kInvalidValue;
      size = kWordBytes;
      return kSuccess;
    default:  // integer
      size = kWordBytes;
      return kSuccess;
  }
}

Value DecodeMeasured(std::uint32_t syntaxId, std::span<const std::uint8_t> encoded) {
  const char* data = reinterpret_cast<const char*>(encoded.data());
  // A measured text holds at least its NUL, so the subtraction cannot wrap.
  if (IsTextSyntax(syntaxId)) return Value(data, encoded.size() - 1);
  if (syntaxId == kSyntaxOctetString) return Value(data + kWordBytes, encoded.size() - kWordBytes);
  if (syntaxId == kSyntaxStream) return Value();
  return Value(data, encoded.size());
}

}  // namespace dsvalcpy::client
