/*
 * Matches a running count of calls per name against scripted ranges. The three scripting methods
 * add to one rule list, and Next advances the count, with or without a rule, before it searches
 * that list.
 */
#include "tests/fakes/fault_plan.h"

namespace dsvalcpy::fakes {

void FaultPlan::FailCall(std::string_view call, int nth, std::int64_t result) {
  rules_[std::string(call)].push_back(Rule{nth, nth, {result}});
}

void FaultPlan::FailFrom(std::string_view call, int nth, std::int64_t result) {
  rules_[std::string(call)].push_back(Rule{nth, kForever, {result}});
}

void FaultPlan::Results(std::string_view call, std::vector<std::int64_t> results, int firstCall) {
  if (results.empty()) return;
  // Two results from call 3 on cover calls 3 and 4.
  const int last = firstCall + static_cast<int>(results.size()) - 1;
  rules_[std::string(call)].push_back(Rule{firstCall, last, std::move(results)});
}

std::optional<std::int64_t> FaultPlan::Next(std::string_view call) {
  auto count = counts_.find(call);
  if (count == counts_.end()) count = counts_.emplace(std::string(call), 0).first;
  const int number = ++count->second;

  const auto rules = rules_.find(call);
  if (rules == rules_.end()) return std::nullopt;
  // Searches newest first, and the first covering rule decides even when it gives 0, so a later 0
  // masks an older failure.
  for (auto rule = rules->second.rbegin(); rule != rules->second.rend(); ++rule) {
    if (number < rule->first || number > rule->last) continue;
    // A single result serves its whole range, as FailFrom needs.
    const std::size_t index =
        rule->results.size() == 1 ? 0 : static_cast<std::size_t>(number - rule->first);
    const std::int64_t result = rule->results[index];
    if (result == 0) return std::nullopt;
    return result;
  }
  return std::nullopt;
}

int FaultPlan::Calls(std::string_view call) const {
  const auto count = counts_.find(call);
  return count == counts_.end() ? 0 : count->second;
}

}  // namespace dsvalcpy::fakes
