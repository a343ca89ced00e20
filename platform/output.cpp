/*
 * Formats in two passes: the first measures the text, the second fills a string of that size,
 * which goes to the output in one Write and is not flushed here.
 */
#include "platform/output.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace dsvalcpy::platform {

void Print(Output& output, const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  // Formatting uses up an argument list, so the measuring pass takes a copy and leaves `arguments`
  // for the second.
  std::va_list measuring;
  va_copy(measuring, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, measuring);
  va_end(measuring);
  if (length > 0) {
    // One byte more for the terminator vsnprintf writes, cut off again below: "%d" with 42
    // measures 2, formats into 3 and writes 2.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, arguments);
    text.resize(static_cast<std::size_t>(length));
    output.Write(text);
  }
  va_end(arguments);
}

}  // namespace dsvalcpy::platform
