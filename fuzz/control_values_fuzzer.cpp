// The controls' values over arbitrary bytes. Decoding a post-read answer never reads past
// the bytes it is given (the sanitizers watch) and gives no values when it refuses them;
// the encodings of an assertion and a post-read request, made from the input's bytes, are
// the bytes libldap's BER encoder on this system makes of the same parts.
#include <lber.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "ldap/control_values.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// What `ber` holds, flattened; it is freed.
std::string Flattened(BerElement* ber) {
  berval* flat = nullptr;
  Require(ber_flatten(ber, &flat) == 0);
  std::string bytes(flat->bv_val, flat->bv_len);
  ber_bvfree(flat);
  ber_free(ber, 1);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  std::vector<std::string> values{"left over"};
  if (!dsvalcpy::ldap::PostReadValues(input, "cn", values)) Require(values.empty());

  // The input's first part (up to a NUL) is the type, the rest the value or, split at NULs,
  // the attributes to read back.
  const std::size_t split = input.find('\0');
  const std::string type(input.substr(0, split));
  const std::string value(split == std::string_view::npos ? "" : input.substr(split + 1));
  BerElement* ber = ber_alloc_t(LBER_USE_DER);
  Require(ber != nullptr);
  berval typeValue{type.size(), const_cast<char*>(type.data())};
  berval assertionValue{value.size(), const_cast<char*>(value.data())};
  Require(ber_printf(ber, "t{OO}", static_cast<ber_tag_t>(0xA3), &typeValue, &assertionValue) !=
          -1);
  Require(dsvalcpy::ldap::EqualityAssertionValue(type, value) == Flattened(ber));

  std::vector<std::string> attributes;
  std::vector<berval> parts;
  for (std::string_view rest = input;;) {
    const std::size_t end = rest.find('\0');
    attributes.emplace_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  for (std::string& attribute : attributes) parts.push_back({attribute.size(), attribute.data()});
  ber = ber_alloc_t(LBER_USE_DER);
  Require(ber != nullptr);
  Require(ber_printf(ber, "{") != -1);
  for (berval& part : parts) Require(ber_printf(ber, "O", &part) != -1);
  Require(ber_printf(ber, "}") != -1);
  Require(dsvalcpy::ldap::PostReadRequestValue(attributes) == Flattened(ber));
  return 0;
}
