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

// Formats like printf and writes the result to `output`. The Windows build formats with
// the C99 printf of its C library (%zu and the like), which the compiler checks as GNU's.
#if defined(_WIN32)
[[gnu::format(gnu_printf, 2, 3)]] void Print(Output& output, const char* format, ...);
#else
[[gnu::format(printf, 2, 3)]] void Print(Output& output, const char* format, ...);
#endif

}  // namespace dsvalcpy::platform
