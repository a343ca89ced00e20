#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/client_result_codes.h"
#include "directory/client_library.h"
#include "platform/file_descriptors.h"

namespace dsvalcpy::client {

using directory::ResultCode;

// One value as its syntax holds it, independent of any buffer layout: text without a
// terminator, an integer as 4 bytes little-endian, an octet string's bytes, and nothing for
// a stream value (its bytes live in the stream).
using Value = std::string;

struct ObjectSummary {
  std::string distinguishedName;  // typed, such as "CN=Tamsk.OU=OU.O=O"
  std::string baseClass;
};

struct AttributeValues {
  std::string name;  // as the schema spells it
  std::uint32_t syntaxId = 0;
  std::vector<Value> values;
};

struct Change {
  std::uint32_t kind = 0;      // directory::kChangeAddValue or kChangeRemoveAttribute
  std::string attributeName;   // as the caller gave it
  std::uint32_t syntaxId = 0;  // the syntax the value was put with; adds only
  Value value;                 // adds only
};

// The directory behind the client library: the only four calls that reach stored objects.
// Names come as the caller typed them; each tree resolves them itself. Every call returns 0
// or a negative code of directory/result_codes.h.
class Tree {
 public:
  virtual ~Tree() = default;

  // kNoSuchObject for a well-formed name of no object.
  [[nodiscard]] virtual ResultCode ReadObjectInfo(std::string_view objectName,
                                                  ObjectSummary& summary) = 0;

  // The object's values of each named attribute it holds, in the order asked, attribute
  // names matched without regard to ASCII case. kNoSuchAttribute when it holds none of them.
  [[nodiscard]] virtual ResultCode Read(std::string_view objectName,
                                        const std::vector<std::string>& attributeNames,
                                        std::vector<AttributeValues>& attributes) = 0;

  // Applies every change or none. Removing an attribute that holds nothing and adding a
  // value that is there already are no errors. A tree may answer a lone clear of an
  // attribute whose values its last Read returned at once and apply it with the next adds
  // of that attribute to the object, so that no reader sees the object without them; any
  // other call of the tree, Sync and the tree's end then apply it first.
  [[nodiscard]] virtual ResultCode Modify(std::string_view objectName,
                                          const std::vector<Change>& changes) = 0;

  // Modify for a change list that grows between calls: its first `repeated` changes are,
  // one for one, the first changes of the list given to this tree's previous Modify or
  // ModifyRepeating, whether that call succeeded or not (a tree that applied nothing of a
  // failed call must not skip anything for it). A tree may skip work it did for them
  // already; the result is what Modify gives. This is the one place a tree learns that a
  // list repeats: the client library counts it from its change buffer, and a plain Modify
  // claims no repetition at all.
  [[nodiscard]] virtual ResultCode ModifyRepeating(std::string_view objectName,
                                                   const std::vector<Change>& changes,
                                                   std::size_t repeated) {
    static_cast<void>(repeated);
    return Modify(objectName, changes);
  }

  // Opens the stream of a stream attribute (mode kStreamModeRead or kStreamModeWrite);
  // kNoSuchValue when the object holds no value of the attribute. The handle is positioned
  // at the start and works with Descriptors().
  [[nodiscard]] virtual ResultCode OpenStream(std::string_view objectName,
                                              std::string_view attributeName, std::uint32_t mode,
                                              directory::StreamHandle& handle) = 0;

  // The descriptor operations for this tree's stream handles.
  [[nodiscard]] virtual platform::FileDescriptors& Descriptors() = 0;

  // Makes everything committed so far survive a power cut, where commits are not durable
  // one by one; the client library calls it when its last context is released, before the
  // run's result line leaves the process.
  [[nodiscard]] virtual ResultCode Sync() { return directory::kSuccess; }
};

}  // namespace dsvalcpy::client
