#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace dsvalcpy::fakes {

// Which fake made a call, so that one shared log can still be read one layer at a time.
enum class Layer { kClient, kDescriptors, kClock };

// One recorded call: its name and its input arguments, already as text (numbers in decimal,
// open flags in hex, strings in double quotes, a null pointer as null).
struct Call {
  Layer layer = Layer::kClient;
  std::string name;
  std::vector<std::string> args;

  // "NWDSReleaseBuf(2)", "NWDSRead(1, \"Alice\", 1, 0, 1, -1, 2)".
  std::string Text() const;
};

// The calls that the fakes of one test saw, in the order they came. The fakes of a
// FakePlatform share one log, so a test can check how directory calls, descriptor calls and
// waits interleave.
class CallLog {
 public:
  void Record(Layer layer, std::string name, std::vector<std::string> args);

  const std::vector<Call>& Calls() const { return calls_; }
  // The text of every call, or of one layer's calls.
  std::vector<std::string> Texts() const;
  std::vector<std::string> Texts(Layer layer) const;
  // The calls of one name, in order.
  std::vector<Call> Named(std::string_view name) const;
  int Count(std::string_view name) const;

  void Clear() { calls_.clear(); }

 private:
  std::vector<Call> calls_;
};

// Argument text helpers for the fakes.
std::string Quote(const char* text);   // "\"text\"", or null
std::string Hex(std::uint32_t value);  // 0x202

}  // namespace dsvalcpy::fakes
