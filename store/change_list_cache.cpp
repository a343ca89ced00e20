/*
 * Carries what one committed modify left over to the next, so that adds sent again cost nothing.
 * BeginModify comes first and SeeDataVersion second, since the second voids what the first took;
 * Skippable and KnownPresent then answer from what remains, and Committed stores the new state.
 */
#include "store/change_list_cache.h"

namespace dsvalcpy::store {

void ChangeListCache::BeginModify() { taken_ = std::exchange(lastAdds_, LastAdds{}); }

void ChangeListCache::SeeDataVersion(std::int64_t dataVersion) {
  if (dataVersion == knownVersion_) return;
  knownValues_.clear();
  taken_.count = 0;
}

std::size_t ChangeListCache::Skippable(std::int64_t objectId, std::size_t repeated,
                                       std::size_t size) const {
  // After a commit of 3 adds, a list of 4 with 3 repeated gives 3; with 2 repeated it gives 0.
  return objectId == taken_.objectId && repeated >= taken_.count && size >= taken_.count
             ? taken_.count
             : 0;
}

bool ChangeListCache::KnownPresent(const ValueSlot& slot, const client::Value& value,
                                   const SlotChanges& pending) const {
  const auto changed = pending.find(slot);
  // A slot cleared and then given "a" holds "a" alone, whatever knownValues_ still lists for it.
  if (changed != pending.end()) {
    if (changed->second.added.count(value) > 0) return true;
    if (changed->second.cleared) return false;
  }
  const auto known = knownValues_.find(slot);
  return known != knownValues_.end() && known->second.count(value) > 0;
}

void ChangeListCache::Committed(std::int64_t dataVersion, std::int64_t objectId, bool onlyAdds,
                                std::size_t size, SlotChanges& slots) {
  knownVersion_ = dataVersion;
  if (onlyAdds) lastAdds_ = {objectId, size};
  for (auto& [slot, change] : slots) {
    std::unordered_set<std::string>& known = knownValues_[slot];
    if (change.cleared) known.clear();
    known.merge(change.added);
  }
}

void ChangeListCache::Forget() {
  knownVersion_ = -1;
  knownValues_.clear();
  lastAdds_ = {};
}

}  // namespace dsvalcpy::store
