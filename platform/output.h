#pragma once

#include <string_view>

namespace dsvalcpy::platform {

// Standard output of the command: every line it prints goes here, none to the error stream.
class Output {
 public:
  virtual ~Output() = default;

  // Appends bytes as they are; a line end is part of the text.
  virtual void Write(std::string_view text) = 0;

  // Hands everything written so far to the operating system.
  virtual void Flush() = 0;
};

// Formats like printf and writes the result to `output`.
[[gnu::format(printf, 2, 3)]] void Print(Output& output, const char* format, ...);

}  // namespace dsvalcpy::platform
