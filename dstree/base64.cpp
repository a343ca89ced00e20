/*
 * Converts between bytes and base64 text through 24-bit groups, each standing for three bytes or
 * four characters. EncodeBase64 looks characters up in the alphabet by index, and DecodeBase64
 * goes back through SextetOf, so the table and the ranges in SextetOf must change together.
 * Decoding refuses irregular text instead of repairing it, so encoding its result gives the same
 * text again.
 */
#include "dstree/base64.h"

#include <array>
#include <cstdint>

namespace dsvalcpy::dstree {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int SextetOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string EncodeBase64(std::string_view bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Without the casts through unsigned char, a byte of 0x80 or more could be sign-extended over
    // its neighbours in the group.
    const std::uint32_t group = (std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16) |
                                (std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8) |
                                std::uint32_t{static_cast<unsigned char>(bytes[i + 2])};
    for (int shift = 18; shift >= 0; shift -= 6) text += kAlphabet[(group >> shift) & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // One leftover byte 0x41 makes the group 0x410000, whose top two sextets are both 16, giving
  // "QQ==".
  if (rest > 0) {
    std::uint32_t group = std::uint32_t{static_cast<unsigned char>(bytes[i])} << 16;
    if (rest == 2) group |= std::uint32_t{static_cast<unsigned char>(bytes[i + 1])} << 8;
    text += kAlphabet[(group >> 18) & 63];
    text += kAlphabet[(group >> 12) & 63];
    text += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    text += '=';
  }
  return text;
}

std::optional<std::string> DecodeBase64(std::string_view text) {
  // Empty text passes and decodes to an empty string, which differs from the nothing of a refusal.
  if (text.size() % 4 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    std::array<int, 4> sextets{};
    int padding = 0;
    for (int j = 0; j < 4; ++j) {
      const char c = text[i + j];
      // A "=" anywhere else falls through to SextetOf, which refuses it.
      if (c == '=' && last && j >= 2) {
        ++padding;
        sextets[j] = 0;
        continue;
      }
      if (padding > 0) return std::nullopt;  // a character after padding
      sextets[j] = SextetOf(c);
      if (sextets[j] < 0) return std::nullopt;
    }
    const std::uint32_t group = (std::uint32_t(sextets[0]) << 18) |
                                (std::uint32_t(sextets[1]) << 12) |
                                (std::uint32_t(sextets[2]) << 6) | std::uint32_t(sextets[3]);
    // Bits that the padding drops must be zero, or two texts would give the same bytes.
    if ((padding == 1 && (group & 0xff) != 0) || (padding == 2 && (group & 0xffff) != 0)) {
      // "QR==" gives the group 0x411000, whose low 16 bits are not zero, so only "QQ==" decodes to
      // 0x41.
      return std::nullopt;
    }
    bytes += static_cast<char>((group >> 16) & 0xff);
    if (padding < 2) bytes += static_cast<char>((group >> 8) & 0xff);
    if (padding < 1) bytes += static_cast<char>(group & 0xff);
  }
  return bytes;
}

}  // namespace dsvalcpy::dstree
