#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/store.h"
#include "store/tree_content.h"

namespace dsvalcpy::store {

// The bulk work of the store's admin tool on an open store: loading and dumping tree
// content, and a stream's whole content in or out. A run's own reads and changes go
// through the Store, the tree of the client library; none of these is part of it.
class StoreAdmin {
 public:
  explicit StoreAdmin(Store& store) : store_(store) {}

  // Adds `content` to the store in one transaction: all of it, or nothing and a
  // description of the first problem in `problem`.
  [[nodiscard]] ResultCode Load(const TreeContent& content, std::string& problem);

  // The whole store, or only the object that `objectName` names (with the schema entries
  // of its attributes and without the context), in the order it was loaded.
  [[nodiscard]] ResultCode Dump(const std::optional<std::string>& objectName, TreeContent& content,
                  std::string& problem);

  // One stream's whole content, out or in. kNoSuchValue when the object holds no value of
  // the stream attribute.
  [[nodiscard]] ResultCode GetStream(std::string_view objectName, std::string_view attributeName,
                       std::string& bytes);
  [[nodiscard]] ResultCode PutStream(std::string_view objectName, std::string_view attributeName,
                       std::string_view bytes);

 private:
  [[nodiscard]] ResultCode LoadInTransaction(const TreeContent& content, std::string& problem,
                               Store::StreamWork& work);
  [[nodiscard]] ResultCode DumpObject(const Store::ObjectRow& object, ContentObject& dumped,
                        std::vector<std::int64_t>& schemaUsed, std::string& problem);

  Store& store_;
};

}  // namespace dsvalcpy::store
