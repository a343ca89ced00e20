#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dsvalcpy::fakes {

// Scripted results for the calls of a fake, by call name and by the number of the call
// (1 for the first call of that name). A fake asks the plan on every call; when the plan
// gives a non-zero result, the call returns it and does nothing else. A scripted 0 lets
// the call behave normally, so a sequence can say "fail twice, then work".
class FaultPlan {
 public:
  // The nth call of `call` returns `result`, once.
  void FailCall(std::string_view call, int nth, std::int64_t result);
  // The next call of `call`, counted from the calls made so far, returns `result`, once.
  void FailNext(std::string_view call, std::int64_t result) {
    FailCall(call, Calls(call) + 1, result);
  }
  // Every call of `call` from the nth on returns `result`.
  void FailFrom(std::string_view call, int nth, std::int64_t result);
  // The calls of `call` from `firstCall` on return `results` in order; later calls behave
  // normally.
  void Results(std::string_view call, std::vector<std::int64_t> results, int firstCall = 1);

  // Counts one call of `call` and gives its scripted result, if any and not 0. The rule
  // added last wins where several cover the same call.
  std::optional<std::int64_t> Next(std::string_view call);

  // How many calls of `call` the plan has counted.
  int Calls(std::string_view call) const;

 private:
  struct Rule {
    int first = 1;
    int last = 1;                       // inclusive; kForever for no end
    std::vector<std::int64_t> results;  // results[i] for call first + i; one result repeats
  };
  static constexpr int kForever = 0x7fffffff;

  std::map<std::string, std::vector<Rule>, std::less<>> rules_;
  std::map<std::string, int, std::less<>> counts_;
};

}  // namespace dsvalcpy::fakes
