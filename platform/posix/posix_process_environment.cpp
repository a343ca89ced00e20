/*
 * Copies the arguments and environment values into owned strings, byte for byte.
 */
#include <cstdlib>

#include "platform/process_environment.h"

namespace dsvalcpy::platform {

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  // A negative argc would become a huge size_t.
  arguments.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 0);
  for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

std::optional<std::string> Setting(const char* name) {
  const char* value = std::getenv(name);
  // A variable set to nothing still gives an empty string, not nullopt.
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

void UseUtf8Console() {}

}  // namespace dsvalcpy::platform
