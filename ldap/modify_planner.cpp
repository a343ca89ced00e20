#include "ldap/modify_planner.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <utility>

#include "client/client_result_codes.h"
#include "client/syntax_ids.h"
#include "ldap/integer_values.h"

namespace dsvalcpy::ldap {

namespace {

using client::Change;
using directory::kSuccess;
using Operation = Modification::Operation;

// Appends each of `values` that `held` does not hold yet: a replace names each value once.
void AppendUnlessHeld(std::vector<std::string>& held, std::vector<std::string> values) {
  for (std::string& value : values) {
    if (std::find(held.begin(), held.end(), value) == held.end()) {
      held.push_back(std::move(value));
    }
  }
}

}  // namespace

bool HoldsClear(const std::vector<Change>& changes,
                const std::vector<const LdapAttributeType*>& types,
                const std::vector<std::string>& typesLastRead) {
  return changes.size() == 1 && changes.front().kind == directory::kChangeRemoveAttribute &&
         types.front() != nullptr && types.front()->syntaxId != client::kSyntaxStream &&
         std::find(typesLastRead.begin(), typesLastRead.end(), types.front()->name) !=
             typesLastRead.end();
}

bool TakesHeldClear(const std::vector<Change>& changes,
                    const std::vector<const LdapAttributeType*>& types,
                    const std::string& heldType) {
  bool adds = false;
  bool clears = false;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    if (types[i] == nullptr || types[i]->name != heldType) continue;
    (changes[i].kind == directory::kChangeAddValue ? adds : clears) = true;
  }
  return adds && !clears;
}

ResultCode PlanChanges(const std::vector<Change>& changes,
                       const std::vector<const LdapAttributeType*>& types,
                       const std::optional<std::string>& heldClear, PlannedChanges& planned) {
  planned = PlannedChanges{};
  std::vector<Modification>& modifications = planned.modifications;
  std::size_t fromChanges = 0;  // the changes that became a modification each
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const Change& change = changes[i];
    const LdapAttributeType* type = types[i];
    if (change.kind == directory::kChangeRemoveAttribute) {
      if (type != nullptr) {
        modifications.push_back({Operation::kReplace, type->name, {}, false});
        ++fromChanges;
      }
      continue;
    }
    if (type == nullptr) return client::kUnknownAttribute;
    if (change.syntaxId != type->syntaxId) return client::kSyntaxMismatch;
    planned.adds = true;
    ++fromChanges;
    if (type->syntaxId == client::kSyntaxStream) {
      // Adding the value of a stream attribute makes an empty stream.
      modifications.push_back({Operation::kAdd, type->name, {std::string()}, true});
      if (std::find(planned.streams.begin(), planned.streams.end(), type->name) ==
          planned.streams.end()) {
        planned.streams.push_back(type->name);
      }
    } else if (type->syntaxId == client::kSyntaxInteger) {
      if (change.value.size() != 4) return client::kInvalidValue;
      modifications.push_back({Operation::kAdd, type->name, {IntegerToText(change.value)}, false});
    } else {
      modifications.push_back({Operation::kAdd, type->name, {change.value}, false});
    }
  }
  planned.oneForOne = !changes.empty() && fromChanges == changes.size();

  if (heldClear) {
    // The held clear and this list's adds of the attribute: one replace where the first add
    // stood, so that the attribute is never without values.
    std::vector<Modification> merged;
    std::size_t replaceAt = modifications.size();
    for (Modification& modification : modifications) {
      if (modification.type != *heldClear) {
        merged.push_back(std::move(modification));
        continue;
      }
      if (replaceAt == modifications.size()) {
        replaceAt = merged.size();
        merged.push_back({Operation::kReplace, *heldClear, {}, false});
      }
      AppendUnlessHeld(merged[replaceAt].values, std::move(modification.values));
    }
    modifications = std::move(merged);
    planned.oneForOne = false;
  }
  return kSuccess;
}

bool NeedsEntry(const PlannedChanges& planned) {
  return !planned.streams.empty() || planned.modifications.empty();
}

void KeepHeldStreams(PlannedChanges& planned, const std::vector<std::string>& streamsHeld) {
  // A stream add keeps the stream the entry holds at that point of the change list.
  std::map<std::string, bool> held;
  for (const std::string& stream : planned.streams) {
    held[stream] = std::find(streamsHeld.begin(), streamsHeld.end(), stream) != streamsHeld.end();
  }
  std::vector<Modification> kept;
  for (Modification& modification : planned.modifications) {
    auto stream = held.find(modification.type);
    if (stream != held.end()) {
      if (modification.streamAdd && stream->second) continue;
      stream->second = modification.streamAdd;
    }
    kept.push_back(std::move(modification));
  }
  planned.modifications = std::move(kept);
  planned.oneForOne = false;
}

ModifyPlan PlanSending(PlannedChanges planned, const std::vector<Change>& changes,
                       const std::vector<const LdapAttributeType*>& types,
                       const std::optional<std::string>& heldClear, const LastList* lastList,
                       std::size_t repeated) {
  ModifyPlan plan;
  // A list that only adds to the one sent last goes as its new changes while the entry's
  // stamp shows that no one changed the entry since.
  const std::size_t sentBefore = lastList ? lastList->count : 0;
  const bool extends =
      lastList != nullptr && planned.oneForOne && changes.size() > sentBefore &&
      repeated >= sentBefore &&
      std::all_of(changes.begin() + static_cast<std::ptrdiff_t>(sentBefore), changes.end(),
                  [](const Change& change) { return change.kind == directory::kChangeAddValue; });
  // Since this tree's clear of the attribute, every list so far has only added its values:
  // then the whole list means exactly these values, and goes as one replace, which needs no
  // control and undoes whatever another client did meanwhile.
  if (heldClear) {
    plan.replacedSince = *heldClear;
  } else if (extends) {
    plan.replacedSince = lastList->replacedType;
  }
  for (std::size_t i = 0; i < changes.size() && !plan.replacedSince.empty(); ++i) {
    if (changes[i].kind != directory::kChangeAddValue || types[i] == nullptr ||
        types[i]->name != plan.replacedSince || types[i]->syntaxId == client::kSyntaxStream) {
      plan.replacedSince.clear();
    }
  }
  if (extends && !lastList->stamp.empty()) {
    plan.newAdds.assign(planned.modifications.begin() + static_cast<std::ptrdiff_t>(sentBefore),
                        planned.modifications.end());
    plan.assertedStamp = lastList->stamp;
  }
  // With the held clear the list holds its replace already.
  plan.replaceWhole = !heldClear && !plan.replacedSince.empty();
  plan.wholeList = std::move(planned.modifications);
  plan.permissive = planned.adds;
  return plan;
}

Modification ReplaceWithValues(const std::string& type,
                               const std::vector<Modification>& modifications) {
  Modification replace{Operation::kReplace, type, {}, false};
  for (const Modification& modification : modifications) {
    AppendUnlessHeld(replace.values, modification.values);
  }
  return replace;
}

}  // namespace dsvalcpy::ldap
