#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "store/store_connection.h"

namespace dsvalcpy::store {

// A file in the stream folder that no committed stream owns is left by a run that was
// killed. It is removed under the write lock: no other process is then between adding a
// stream and committing it, so every file it could still be making belongs to a committed
// stream. Entries are listed before the check, so a stream committed after the listing
// cannot lose a file it made after the listing either.
void StoreConnection::RemoveOrphanStreamFiles() {
  const std::vector<std::string> entries = streams_.Entries();
  if (entries.empty()) return;

  auto findOrphans = [&](std::vector<std::string>& orphans) {
    orphans.clear();
    Statement exists;
    if (exists.Prepare(database_.handle(), "SELECT 1 FROM streams WHERE id = ?") != SQLITE_OK) {
      return false;
    }
    for (const std::string& entry : entries) {
      const std::int64_t id = StreamFolder::IdOfEntry(entry);
      bool owned = false;
      // Content staged beside a stream's file is never owned: it is only ever staged under
      // the write lock, which this check holds in the end.
      if (id > 0 &&
          (entry == StreamFolder::NameOf(id) || entry == StreamFolder::UnwrittenNameOf(id))) {
        exists.BindInt64(1, id);
        const int result = exists.Step();
        exists.Reset();
        if (result != SQLITE_ROW && result != SQLITE_DONE) return false;
        owned = result == SQLITE_ROW;
      }
      if (!owned) orphans.push_back(entry);
    }
    return true;
  };

  std::vector<std::string> orphans;
  {
    ReadTransaction look(database_);
    if (look.Begin() != SQLITE_OK || !findOrphans(orphans) || orphans.empty()) return;
  }
  WriteTransaction transaction(database_);
  if (transaction.Begin() != SQLITE_OK || !findOrphans(orphans)) return;
  // A stream's own file or marker that no stream owns may be one whose removal another
  // process has committed and not yet synced: the log is synced first (whoever wrote it), so
  // that a power cut cannot take the database back to a stream whose file this removed.
  const bool removalsDurable =
      std::all_of(orphans.begin(), orphans.end(), StreamFolder::IsStagedName) ||
      database_.SyncWholeLog();
  for (const std::string& orphan : orphans) {
    if (StreamFolder::IsStagedName(orphan)) {
      // Content a writer in another process is staging right now is not left behind.
      if (streams_.IsHeld(orphan)) continue;
    } else if (!removalsDurable) {
      continue;
    }
    streams_.RemoveEntry(orphan);
  }
}

}  // namespace dsvalcpy::store
