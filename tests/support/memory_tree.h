#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client/object_name.h"
#include "client/tree.h"
#include "platform/posix/posix_file_descriptors.h"

namespace dsvalcpy::client {

// A tree held in memory: objects, a schema (the built-in one plus what is defined), values,
// and the contents of streams. Each stream lives in an anonymous memory file, so its handles
// are real file descriptors that PosixFileDescriptors serves, as those of a stored tree are.
// Serves tests and any run that needs a directory without a store.
class MemoryTree : public Tree {
 public:
  // `defaultContext` is the context of names that do not begin with a dot; empty: the root.
  explicit MemoryTree(std::string defaultContext = "");
  ~MemoryTree() override;
  MemoryTree(const MemoryTree&) = delete;
  MemoryTree& operator=(const MemoryTree&) = delete;

  // Adds an attribute to the schema. kBadArgument for an empty name or one the schema knows
  // already (in any case), kUnknownSyntax.
  ResultCode DefineAttribute(std::string_view name, std::uint32_t syntaxId);

  // Adds an object without values. kMalformedName / kNameTooLong for a name that is no
  // typed distinguished name, kBadArgument for a name or class in use or empty.
  ResultCode AddObject(std::string_view distinguishedName, std::string_view baseClass);

  // From the root, dotted, as a store writes it.
  ResultCode FullName(std::string_view objectName, std::string& fullName) override;
  ResultCode ReadObjectInfo(std::string_view objectName, ObjectSummary& summary) override;
  ResultCode Read(std::string_view objectName, const std::vector<std::string>& attributeNames,
                  std::vector<AttributeValues>& attributes) override;
  ResultCode Modify(std::string_view objectName, const std::vector<Change>& changes) override;
  ResultCode OpenStream(std::string_view objectName, std::string_view attributeName,
                        std::uint32_t mode, directory::StreamHandle& handle) override;
  platform::FileDescriptors& Descriptors() override { return descriptors_; }

 private:
  struct Attribute {
    std::size_t definition = 0;  // index into schema_
    std::vector<Value> values;
    int stream = -1;  // memory file of a stream attribute that holds its value
    // A stream added and not yet opened for writing: no content was given to it, so to a
    // reader it has no value yet.
    bool unwritten = false;
  };
  struct Object {
    ObjectName name;
    std::string distinguishedName;
    std::string baseClass;
    std::vector<Attribute> attributes;
  };
  struct Definition {
    std::string name;
    std::uint32_t syntaxId = 0;
  };

  ResultCode FindObject(std::string_view objectName, Object*& object);
  // The schema entry for a name typed in any case, or schema_.size().
  std::size_t FindDefinition(std::string_view name) const;
  // Applies one change to `attributes`; new streams are recorded in `created`.
  ResultCode ApplyChange(const Change& change, std::vector<Attribute>& attributes,
                         std::vector<int>& created) const;

  std::string defaultContext_;
  std::vector<Definition> schema_;
  std::vector<Object> objects_;
  platform::posix::PosixFileDescriptors descriptors_;
};

}  // namespace dsvalcpy::client
