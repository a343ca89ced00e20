#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_set>
#include <utility>

#include "client/tree.h"

namespace dsvalcpy::store {

using ValueSlot = std::pair<std::int64_t, std::int64_t>;  // object id, attribute id

// What one modify has done to the values it touches, until it commits.
struct SlotChange {
  bool cleared = false;
  std::unordered_set<std::string> added;
};
using SlotChanges = std::map<ValueSlot, SlotChange>;

// What one connection remembers of its own committed modifies, so that the command's
// growing change list (every add sent again with one more) costs the new change only.
// Everything here is right only while no other connection has committed since this one's
// last commit: the database's data version, looked at under the write lock, says so, and
// when it has moved everything is forgotten. Nothing remembered ever changes a result,
// because adds applied to the state they produced change nothing (an add of a value that
// is there is no error and keeps a stream's bytes).
//
// Two memories, because they answer for different lists:
// - The last modify's adds (its object and the length of its list, kept when the list held
//   only adds). The caller's `repeated` vouches that the new list begins with that list, so
//   the whole prefix is skipped without looking at a value: this is what keeps the work of
//   one modify at one change however long the list has grown.
// - The values this connection knows to be present, by slot. They let an add be skipped
//   without a statement when nobody vouches for the list: a plain Modify, the retry of a
//   modify that failed (which forgets the last adds), a list that only begins like the last
//   one. Such an add is still counted as applied; only the statement is saved.
class ChangeListCache {
 public:
  // At the start of every modify, before anything can fail: what the last modify left is
  // good for this modify only, so a modify that fails leaves no last adds behind.
  void BeginModify();
  // With the database's data version, under the modify's write lock: when another
  // connection has committed since, nothing remembered is right any more.
  void SeeDataVersion(std::int64_t dataVersion);
  // How many of the first changes of a list of `size` changes to `objectId`, whose first
  // `repeated` are those of the last list given, need not be applied: all of the last
  // modify's adds when the list repeats them all for the same object, else none.
  [[nodiscard]] std::size_t Skippable(std::int64_t objectId, std::size_t repeated,
                                      std::size_t size) const;
  // Whether `value` is in `slot`, as the modify under way (`pending`) and this connection's
  // earlier commits leave it.
  [[nodiscard]] bool KnownPresent(const ValueSlot& slot, const client::Value& value,
                                  const SlotChanges& pending) const;
  // The modify has committed at `dataVersion` (its own commit leaves the version as it
  // was). Its adds are remembered when `onlyAdds`; its slots' values are taken over.
  void Committed(std::int64_t dataVersion, std::int64_t objectId, bool onlyAdds, std::size_t size,
                 SlotChanges& slots);
  // A load may clear objects: nothing remembered is right any more.
  void Forget();
  // Some other change of this connection was made: the next modify forgets everything.
  void Distrust() { knownVersion_ = -1; }

 private:
  struct LastAdds {
    std::int64_t objectId = 0;
    std::size_t count = 0;
  };

  std::map<ValueSlot, std::unordered_set<std::string>> knownValues_;
  std::int64_t knownVersion_ = -1;
  LastAdds lastAdds_;  // of the last modify that committed
  LastAdds taken_;     // what the modify under way may skip
};

}  // namespace dsvalcpy::store
