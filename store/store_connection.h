#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "client/tree.h"
#include "store/change_list_cache.h"
#include "store/sqlite_database.h"
#include "store/stream_folder.h"

namespace dsvalcpy::store {

using directory::ResultCode;

struct ObjectRow {
  std::int64_t id = 0;
  std::string distinguishedName;
  std::string baseClass;
};

struct AttributeRow {
  std::int64_t id = 0;
  std::string name;  // as the schema spells it
  std::uint32_t syntaxId = 0;
  bool builtin = false;
};

// Stream files to make and remove once the transaction that added or removed their
// streams has committed; and, for a modify, what it did to each value slot.
struct StreamWork {
  std::vector<std::int64_t> created;
  std::vector<std::int64_t> removed;
  SlotChanges slots;
};

// One open store as both of its users work on it: the tree a run uses (Store) and the admin
// tool's bulk work (StoreAdmin). It holds the database connection, the stream folder found
// from the same resolved path, the default context, the prepared statements, the attribute
// definitions found so far and the change-list cache, with the lookups and value changes
// both make. Every call runs inside a transaction its caller began.
class StoreConnection {
 public:
  StoreConnection(Database database, std::string context, StreamFolder streams);
  StoreConnection(const StoreConnection&) = delete;
  StoreConnection& operator=(const StoreConnection&) = delete;
  // Files of removed streams still waiting go after one last sync of the commits.
  ~StoreConnection();

  Database& database() { return database_; }
  const StreamFolder& streams() const { return streams_; }
  StreamFolder& streams() { return streams_; }
  const std::string& context() const { return context_; }
  void SetContext(std::string context) { context_ = std::move(context); }
  ChangeListCache& changeLists() { return changeLists_; }
  // Definitions found so far may be gone: a load that made them was rolled back.
  void ForgetAttributes() { attributes_.clear(); }

  // Lookups (store_lookups.cpp).
  [[nodiscard]] ResultCode FindObject(std::string_view objectName, ObjectRow& object);
  // kSuccess with found false for a name the schema does not know.
  [[nodiscard]] ResultCode FindAttribute(std::string_view attributeName, AttributeRow& attribute,
                                         bool& found);
  [[nodiscard]] ResultCode ValuesOf(std::int64_t objectId, std::int64_t attributeId,
                                    std::vector<client::Value>& values);
  [[nodiscard]] ResultCode StreamOf(std::int64_t objectId, std::int64_t attributeId,
                                    std::int64_t& streamId);
  [[nodiscard]] ResultCode FindStream(std::string_view objectName, std::string_view attributeName,
                                      std::int64_t& streamId);

  // Value changes (store_value_changes.cpp).
  [[nodiscard]] ResultCode AddValue(std::int64_t objectId, const AttributeRow& attribute,
                                    const client::Value& value, StreamWork& work);
  [[nodiscard]] ResultCode RemoveAttribute(std::int64_t objectId, const AttributeRow& attribute,
                                           StreamWork& work);
  // After the commit: the files of the streams it removed wait for SyncCommits. Until the
  // commit is durable a power cut can take the database back to naming them, and a stream
  // whose file is gone is damage.
  void FinishStreamWork(const StreamWork& work);
  // Makes this connection's commits durable, then removes the files of the streams they
  // removed. False when the sync failed: those files stay, and the clean-up of a later open
  // removes them once no stream on disk owns them.
  [[nodiscard]] bool SyncCommits();

  [[nodiscard]] ResultCode DataVersion(std::int64_t& version);

  // Stream files that no stream owns (orphan_stream_files.cpp).
  void RemoveOrphanStreamFiles();

 private:
  enum class Query : std::size_t {
    kObjectsByValueKey,
    kAttributeByName,
    kValuesOf,
    kInsertValue,
    kDeleteValues,
    kStreamOf,
    kInsertStream,
    kDeleteStream,
    kDataVersion,
    kCount,
  };

  [[nodiscard]] ResultCode Prepared(Query query, Statement*& statement);
  // Runs a statement of one object's attribute (bound as 1 and 2) that returns no rows.
  [[nodiscard]] ResultCode ExecuteOnSlot(Query query, std::int64_t objectId,
                                         std::int64_t attributeId);

  Database database_;
  std::string context_;
  StreamFolder streams_;
  ChangeListCache changeLists_;
  // Attribute definitions, by folded name, as this connection has found them. A definition
  // is never changed or removed once made, so what was found stays right; names not found
  // are looked up again, as another process may define them meanwhile.
  std::unordered_map<std::string, AttributeRow> attributes_;
  std::array<Statement, static_cast<std::size_t>(Query::kCount)> statements_;
  // The streams that committed removals took away, whose files wait for SyncCommits.
  std::vector<std::int64_t> droppedStreams_;
};

}  // namespace dsvalcpy::store
