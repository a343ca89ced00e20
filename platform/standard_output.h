/*
 * Adapts a C stream to the output interface.
 */
#pragma once

#include <cstdio>

#include "platform/output.h"

namespace dsvalcpy::platform {

// The process's standard output stream.
class StandardOutput final : public Output {
 public:
  explicit StandardOutput(std::FILE* stream = stdout) : stream_(stream) {}
  void Write(std::string_view text) override;
  void Flush() override;

 private:
  // Borrowed, never closed here: it must stay open while this object writes.
  std::FILE* stream_;
};

}  // namespace dsvalcpy::platform
