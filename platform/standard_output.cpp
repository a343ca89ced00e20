/*
 * Passes text to a C stream, which may buffer it until Flush.
 */
#include "platform/standard_output.h"

namespace dsvalcpy::platform {

void StandardOutput::Write(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream_);
}

void StandardOutput::Flush() { std::fflush(stream_); }

}  // namespace dsvalcpy::platform
