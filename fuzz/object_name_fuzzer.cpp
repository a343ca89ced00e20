// Name resolution over arbitrary bytes. The input is a name as a caller would type it, then
// optionally a NUL and a default context. Whatever the bytes, resolution gives a code or a
// name, and every name it gives must survive formatting and parsing unchanged and must match
// itself: a name that does not is one the store could never find again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "client/object_name.h"

namespace {

using dsvalcpy::client::FormatName;
using dsvalcpy::client::NameMatches;
using dsvalcpy::client::ObjectName;
using dsvalcpy::client::ParseDistinguishedName;
using dsvalcpy::client::ResolveObjectName;
using dsvalcpy::client::SelectObject;
using dsvalcpy::client::ValueKey;

void Require(bool condition) {
  if (!condition) std::abort();
}

bool AllTyped(const ObjectName& name) {
  for (const auto& component : name.components) {
    if (component.type.empty()) return false;
  }
  return true;
}

void CheckResolved(const ObjectName& name) {
  Require(!name.components.empty());
  const std::string formatted = FormatName(name);
  Require(formatted.size() <= dsvalcpy::client::kMaxNameLength);

  // Without a default context, the formatted name resolves to the same components. (A
  // leading dot would say the same, but counts towards the length.)
  ObjectName again;
  Require(ResolveObjectName(formatted, "", again) == 0);
  Require(again == name);
  Require(NameMatches(name, name));
  Require(ValueKey(again) == ValueKey(name));

  // A fully typed name is a distinguished name, and a store would select it by itself.
  if (AllTyped(name)) {
    ObjectName stored;
    Require(ParseDistinguishedName(formatted, stored) == 0);
    Require(stored == name);
    std::size_t index = 99;
    const std::vector<std::string> once{formatted};
    Require(SelectObject(name, once, index) == 0 && index == 0);
    const std::vector<std::string> twice{formatted, formatted};
    Require(SelectObject(name, twice, index) == dsvalcpy::client::kAmbiguousName);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view text = input.substr(0, split);
  const std::string_view context =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  ObjectName name;
  if (ResolveObjectName(text, context, name) == 0) {
    CheckResolved(name);
  } else {
    Require(name.components.empty());
  }

  // The same bytes as a stored name: every component typed, or refused.
  ObjectName stored;
  if (ParseDistinguishedName(input, stored) == 0) {
    Require(AllTyped(stored));
    CheckResolved(stored);
  }
  return 0;
}
