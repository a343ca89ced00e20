#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/store.h"
#include "store/store_connection.h"
#include "store/tree_content.h"

namespace dsvalcpy::store {

// The bulk work of the store's admin tool on an open store: loading and dumping tree
// content, and a stream's whole content in or out. A run's own reads and changes go
// through the Store, the tree of the client library; none of these is part of it.
// How a load treats an object whose name the store holds already.
enum class LoadMode {
  kAdd,      // refused: the load adds new objects only
  kReplace,  // replaced: its class, values and streams become the file's
};

// One attribute of the store's schema, as dstree lists it.
struct SchemaAttribute {
  std::string name;  // as the schema spells it
  std::uint32_t syntaxId = 0;
  bool builtin = false;
};

class StoreAdmin {
 public:
  explicit StoreAdmin(Store& store) : store_(store.connection()) {}

  // Adds `content` to the store in one transaction: all of it, or nothing and a
  // description of the first problem in `problem`. Every object's container (the name
  // without its leaf) must be in the store or in `content`, in any order; an object with a
  // single component sits at the root and needs none. A name given twice in `content` is
  // refused, and so, with kAdd, is a name the store holds already. With kReplace such an
  // object keeps its place and its name's spelling in the store and takes the class, values
  // and streams `content` gives it; its old stream files go once the load has committed.
  [[nodiscard]] ResultCode Load(const TreeContent& content, std::string& problem,
                                LoadMode mode = LoadMode::kAdd);

  // Every attribute the schema knows: the built-in ones first, then the store's own, each
  // group in the order it was defined.
  [[nodiscard]] ResultCode Schema(std::vector<SchemaAttribute>& attributes);

  // The whole store, or only the object that `objectName` names (with the schema entries
  // of its attributes and without the context), in the order it was loaded. A stream not
  // yet written is refused (kStreamUnwritten, with `problem` naming it): no dump is made.
  [[nodiscard]] ResultCode Dump(const std::optional<std::string>& objectName, TreeContent& content,
                                std::string& problem);

  // One stream's whole content, out or in. kNoSuchValue when the object holds no value of
  // the stream attribute; GetStream gives kStreamUnwritten for a stream added and not yet
  // written (a run writing it, or one stopped before it wrote it), and PutStream gives such
  // a stream its content.
  [[nodiscard]] ResultCode GetStream(std::string_view objectName, std::string_view attributeName,
                                     std::string& bytes);
  [[nodiscard]] ResultCode PutStream(std::string_view objectName, std::string_view attributeName,
                                     std::string_view bytes);

 private:
  [[nodiscard]] ResultCode DumpObject(const ObjectRow& object, ContentObject& dumped,
                                      std::vector<std::int64_t>& schemaUsed, std::string& problem);

  StoreConnection& store_;
};

}  // namespace dsvalcpy::store
