#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "client/tree.h"
#include "directory/result_codes.h"
#include "ldap/ldap_schema.h"

namespace dsvalcpy::ldap {

using directory::ResultCode;

// The planning of an LDAP tree's modify: which LDAP modifications a change list becomes and
// how they go to the server. Plain data in and out, so that every rule of it can be tried
// without a server; the tree does the sending and the reading of the entry.

// One LDAP modification: the attribute type, by the schema's name, and its values.
struct Modification {
  enum class Operation { kAdd, kReplace };

  Operation operation = Operation::kAdd;
  std::string type;
  std::vector<std::string> values;
  bool streamAdd = false;  // the empty value that adding a stream attribute's value makes

  [[nodiscard]] friend bool operator==(const Modification&, const Modification&) = default;
};

// What the tree last sent to an entry with success, as far as planning the next list needs.
struct LastList {
  std::size_t count = 0;  // its changes
  std::string stamp;      // the entry's change stamp after it; empty when the server gave none
  // The attribute that the tree's clear replaced before the first of the lists sent since,
  // when every one of them has only added its values; otherwise empty.
  std::string replacedType;

  [[nodiscard]] friend bool operator==(const LastList&, const LastList&) = default;
};

// Whether `changes` is a clear to hold back for the adds that will follow: it only clears
// one attribute the schema knows, not a stream, whose values the last Read returned (in
// `typesLastRead`). `types` are the schema's types of the changes (nullptr: unknown).
[[nodiscard]] bool HoldsClear(const std::vector<client::Change>& changes,
                              const std::vector<const LdapAttributeType*>& types,
                              const std::vector<std::string>& typesLastRead);

// Whether the held clear of `heldType` goes with `changes`, to the same entry: they add
// values of the attribute and clear none.
[[nodiscard]] bool TakesHeldClear(const std::vector<client::Change>& changes,
                                  const std::vector<const LdapAttributeType*>& types,
                                  const std::string& heldType);

// A change list as LDAP modifications.
struct PlannedChanges {
  std::vector<Modification> modifications;
  // Each change is one modification, in the same place: no clear of an unknown attribute
  // left out, no held clear merged in, no stream add dropped. Only such a list can go as
  // the new changes beyond the ones sent before.
  bool oneForOne = false;
  std::vector<std::string> streams;  // the stream attributes it adds a value of
  bool adds = false;                 // it adds at least one value
};

// The changes as LDAP modifications: a clear is a replace without values (none, for an
// attribute the schema does not know: no entry can hold it), an add an add of the value
// (an INTEGER as its text; a stream's value, which is empty: an empty stream). With
// `heldClear`, the held clear of that attribute and the list's adds of it become one
// replace where the first add stood, so that the attribute is never without values.
// kUnknownAttribute, kSyntaxMismatch or kInvalidValue for an add that cannot be sent.
[[nodiscard]] ResultCode PlanChanges(const std::vector<client::Change>& changes,
                                     const std::vector<const LdapAttributeType*>& types,
                                     const std::optional<std::string>& heldClear,
                                     PlannedChanges& planned);

// Whether the entry must be looked at before the list goes: it adds a stream value, which
// an entry that holds a stream already keeps, or it holds nothing to send.
[[nodiscard]] bool NeedsEntry(const PlannedChanges& planned);

// Keeps a stream add only where the entry holds no stream at that point of the list:
// `streamsHeld` are the stream attributes the entry holds a value of before the list.
void KeepHeldStreams(PlannedChanges& planned, const std::vector<std::string>& streamsHeld);

// How the modifications go.
struct ModifyPlan {
  // Tried first when not empty: only the changes beyond the last list, as adds with the
  // permissive modify control, on the condition that the entry's stamp is still
  // `assertedStamp`.
  std::vector<Modification> newAdds;
  std::string assertedStamp;
  // When the new adds were not tried or their assertion failed: one replace of
  // `replacedSince` with the values of the whole list (ReplaceWithValues), when
  // `replaceWhole`; otherwise the whole list, with the permissive modify control when
  // `permissive`.
  bool replaceWhole = false;
  std::vector<Modification> wholeList;
  bool permissive = false;
  // What the record of this list, once sent, keeps as LastList::replacedType.
  std::string replacedSince;
};

// Plans the sending of `planned`, made from `changes` (with their `types`) and, with
// `heldClear`, the held clear of that attribute. `lastList` is what went last to the same
// entry (nullptr: nothing, or nothing known), of which the list's first `repeated` changes
// are known to be the changes, one for one. Only a list that extends that one by adds goes
// as its new adds, and only when the server gave a stamp to assert; since the tree's clear
// of an attribute, a list that has only added its values goes whole as one replace, which
// undoes whatever another client did meanwhile; any other list goes whole as it is.
[[nodiscard]] ModifyPlan PlanSending(PlannedChanges planned,
                                     const std::vector<client::Change>& changes,
                                     const std::vector<const LdapAttributeType*>& types,
                                     const std::optional<std::string>& heldClear,
                                     const LastList* lastList, std::size_t repeated);

// One replace of `type` with every value of `modifications`, each once, in order.
[[nodiscard]] Modification ReplaceWithValues(const std::string& type,
                                             const std::vector<Modification>& modifications);

}  // namespace dsvalcpy::ldap
