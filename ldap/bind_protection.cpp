#include "ldap/bind_protection.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "directory/ascii_case.h"
#include "ldap/ascii_characters.h"
#include "ldap/ldap_url.h"

namespace dsvalcpy::ldap {

namespace {

// Ports below this one may be bound by privileged processes only.
constexpr int kFirstUnprivilegedPort = 1024;
constexpr int kLdapPort = 389;

// An IPv4 address in dotted-quad form: four decimal numbers of 0 to 255, without leading
// zeros, which some readers take for octal.
std::optional<std::array<std::uint8_t, 4>> Ipv4Address(std::string_view text) {
  std::array<std::uint8_t, 4> address{};
  std::size_t part = 0;
  std::size_t i = 0;
  while (true) {
    const std::size_t start = i;
    unsigned value = 0;
    while (i < text.size() && IsAsciiDigit(text[i]) && i - start < 3) {
      value = value * 10 + static_cast<unsigned>(text[i] - '0');
      ++i;
    }
    const std::size_t digits = i - start;
    if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return std::nullopt;
    address[part++] = static_cast<std::uint8_t>(value);
    if (part == address.size()) break;
    if (i >= text.size() || text[i] != '.') return std::nullopt;
    ++i;
  }
  if (i != text.size()) return std::nullopt;
  return address;
}

// An IPv6 address as RFC 4291 writes it: eight groups of up to four hex digits, a run of
// zero groups written "::" once at most, and the last two groups optionally as an IPv4
// address.
std::optional<std::array<std::uint8_t, 16>> Ipv6Address(std::string_view text) {
  std::array<std::uint8_t, 16> address{};
  std::size_t filled = 0;          // bytes written so far
  std::optional<std::size_t> gap;  // where "::" stands, in bytes
  std::size_t i = 0;
  if (text.substr(0, 2) == "::") {
    gap = 0;
    i = 2;
  } else if (!text.empty() && text.front() == ':') {
    return std::nullopt;
  }
  while (i < text.size()) {
    if (filled == address.size()) return std::nullopt;
    // The last 32 bits may be an IPv4 address.
    const std::size_t next = text.find(':', i);
    const std::string_view group = text.substr(i, next == std::string_view::npos ? next : next - i);
    if (next == std::string_view::npos && group.find('.') != std::string_view::npos) {
      const auto v4 = Ipv4Address(group);
      if (!v4 || filled + 4 > address.size()) return std::nullopt;
      for (std::uint8_t byte : *v4) address[filled++] = byte;
      i = text.size();
      break;
    }
    if (group.empty() || group.size() > 4) return std::nullopt;
    unsigned value = 0;
    for (char c : group) {
      const int digit = HexDigitValue(c);
      if (digit < 0) return std::nullopt;
      value = value * 16 + static_cast<unsigned>(digit);
    }
    address[filled++] = static_cast<std::uint8_t>(value >> 8);
    address[filled++] = static_cast<std::uint8_t>(value & 0xFF);
    if (next == std::string_view::npos) {
      i = text.size();
    } else if (text.substr(next, 2) == "::") {
      if (gap) return std::nullopt;
      gap = filled;
      i = next + 2;
    } else {
      i = next + 1;
      if (i == text.size()) return std::nullopt;  // a trailing single colon
    }
  }
  if (gap) {
    if (filled == address.size()) return std::nullopt;  // "::" must stand for a group at least
    // The groups after the gap move to the end; the gap is zeros.
    const std::size_t after = filled - *gap;
    for (std::size_t k = 0; k < after; ++k) {
      address[address.size() - 1 - k] = address[filled - 1 - k];
    }
    for (std::size_t k = *gap; k < address.size() - after; ++k) address[k] = 0;
  } else if (filled != address.size()) {
    return std::nullopt;
  }
  return address;
}

// Whether a host as an LDAP URL writes it names this machine's loopback interface:
// "localhost", 127.0.0.0/8, ::1 or an IPv4-mapped 127.x.x.x (IPv6 ones in brackets, where
// the URL's reader takes an IPv4 address too).
bool IsLoopbackHost(std::string_view host) {
  if (directory::AsciiEqualFold(host, "localhost")) return true;
  if (const auto v4 = Ipv4Address(host)) return (*v4)[0] == 127;
  if (host.size() < 2 || host.front() != '[' || host.back() != ']') return false;
  // In brackets, an IPv4 address still counts as one.
  const std::string_view inside = host.substr(1, host.size() - 2);
  if (const auto v4 = Ipv4Address(inside)) return (*v4)[0] == 127;
  const auto v6 = Ipv6Address(inside);
  if (!v6) return false;
  const std::array<std::uint8_t, 16>& bytes = *v6;
  bool zerosBefore = true;  // the first ten bytes
  for (std::size_t k = 0; k < 10; ++k) zerosBefore = zerosBefore && bytes[k] == 0;
  if (!zerosBefore) return false;
  if (bytes[10] == 0 && bytes[11] == 0 && bytes[12] == 0 && bytes[13] == 0 && bytes[14] == 0) {
    return bytes[15] == 1;
  }
  return bytes[10] == 0xFF && bytes[11] == 0xFF && bytes[12] == 127;
}

// The percent-decoded text (ParseLdapUrl has checked the escapes).
std::string Decoded(std::string_view text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexDigitValue(text[i + 1]) >= 0 &&
        HexDigitValue(text[i + 2]) >= 0) {
      decoded.push_back(
          static_cast<char>(HexDigitValue(text[i + 1]) * 16 + HexDigitValue(text[i + 2])));
      i += 2;
    } else {
      decoded.push_back(text[i]);
    }
  }
  return decoded;
}

}  // namespace

Protection ConnectionProtection(std::string_view uri, bool startTlsSucceeded,
                                bool lowPortsNeedPrivilege) {
  LdapUrl url;
  if (ParseLdapUrl(uri, url) != directory::kSuccess) return Protection::kNone;
  if (url.scheme == "ldaps") return Protection::kTls;
  if (url.scheme == "ldapi") return Protection::kSocket;
  if (startTlsSucceeded) return Protection::kTls;
  // No host means the library's configured default, which may be anywhere.
  if (url.host.empty() || !IsLoopbackHost(url.host)) return Protection::kNone;
  if (!lowPortsNeedPrivilege) return Protection::kNone;
  int port = kLdapPort;
  if (!url.port.empty()) {
    port = 0;
    for (char c : url.port) port = port * 10 + (c - '0');
  }
  return port < kFirstUnprivilegedPort ? Protection::kLocal : Protection::kNone;
}

std::string SocketPath(std::string_view uri) {
  LdapUrl url;
  if (ParseLdapUrl(uri, url) != directory::kSuccess || url.scheme != "ldapi") return {};
  return Decoded(url.host);
}

}  // namespace dsvalcpy::ldap
