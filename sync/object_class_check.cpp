#include "sync/object_class_check.h"

#include <cstddef>
#include <cstring>
#include <string_view>

#include "directory/ascii_case.h"
#include "directory/guarded_calls.h"
#include "sync/printable_name.h"

namespace dsvalcpy::sync {
namespace {

using directory::kClassNameBytes;
using directory::kDistinguishedNameBytes;

// The length of the text at `text`, of which at most `bytes` bytes may be read.
[[nodiscard]] std::size_t BoundedLength(const char* text, std::size_t bytes) {
  const void* terminator = std::memchr(text, '\0', bytes);
  return terminator == nullptr
             ? bytes
             : static_cast<std::size_t>(static_cast<const char*>(terminator) - text);
}

// Copies the NUL-terminated text at `from`, of which at most `fromBytes` bytes may be read,
// into `to` of `toBytes` bytes, cutting it short where it does not fit. `to` always ends
// with a NUL, even when the library left `from` without one.
void CopyBounded(const char* from, std::size_t fromBytes, char* to, std::size_t toBytes) {
  std::size_t length = BoundedLength(from, fromBytes);
  if (length > toBytes - 1) length = toBytes - 1;
  std::memcpy(to, from, length);
  to[length] = '\0';
}

// The text in a buffer the library wrote, up to its terminator or the buffer's end.
[[nodiscard]] std::string_view BoundedText(const char (&buffer)[kDistinguishedNameBytes]) {
  return std::string_view(buffer, BoundedLength(buffer, kDistinguishedNameBytes));
}

}  // namespace

bool SameClassName(const char* left, const char* right) {
  for (std::size_t i = 0;; ++i) {
    if (directory::AsciiLower(left[i]) != directory::AsciiLower(right[i])) return false;
    if (left[i] == '\0') return true;
  }
}

int CheckObjectClasses(const directory::RunPlatform& platform, directory::ContextHandle context,
                       const sync::SyncRequest& request, bool& sameObject) {
  sameObject = false;
  // One record serves both reads, so the source's class is copied out before the
  // destination's read overwrites it. The distinguished names are kept apart: comparing
  // them is how the run learns that both names lead to one object.
  directory::ObjectInfo info;
  char sourceDistinguishedName[kDistinguishedNameBytes] = {};
  char destinationDistinguishedName[kDistinguishedNameBytes] = {};
  char sourceClass[kClassNameBytes] = {};
  char destinationClass[kClassNameBytes] = {};

  if (directory::GuardedReadObjectInfo(platform, context, request.sourceName,
                                       sourceDistinguishedName, info) != 0) {
    return 1;
  }
  CopyBounded(info.baseClass, sizeof info.baseClass, sourceClass, sizeof sourceClass);

  if (directory::GuardedReadObjectInfo(platform, context, request.destinationName,
                                       destinationDistinguishedName, info) != 0) {
    return 1;
  }
  CopyBounded(info.baseClass, sizeof info.baseClass, destinationClass, sizeof destinationClass);

  if (!SameClassName(sourceClass, destinationClass)) {
    // The classes are the directory's text, whatever bytes it holds: control bytes are
    // shown escaped, so that the line stays one line.
    platform::Print(platform.output,
                    "Error! Object classes are different. %s is class: '%s'.  %s is class: "
                    "'%s'.\n",
                    PrintableName(request.sourceName).c_str(), PrintableName(sourceClass).c_str(),
                    PrintableName(request.destinationName).c_str(),
                    PrintableName(destinationClass).c_str());
    return 1;
  }

  // An empty name proves nothing: a library that wrote none back would otherwise make
  // every run a run on one object.
  const std::string_view source = BoundedText(sourceDistinguishedName);
  sameObject = !source.empty() && source == BoundedText(destinationDistinguishedName);
  return 0;
}

}  // namespace dsvalcpy::sync
