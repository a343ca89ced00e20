#pragma once

#include <string>
#include <string_view>

#include "platform/output.h"

namespace dsvalcpy::fakes {

// Standard output kept in memory: every byte written, and how it was flushed.
class CapturedOutput final : public platform::Output {
 public:
  void Write(std::string_view text) override {
    text_.append(text);
    if (!text.empty()) writtenSinceFlush_ = true;
  }
  void Flush() override {
    ++flushes_;
    writtenSinceFlush_ = false;
  }

  const std::string& Text() const { return text_; }
  int Flushes() const { return flushes_; }
  // True when bytes were written after the last flush (or never flushed at all).
  bool WrittenAfterLastFlush() const { return writtenSinceFlush_; }

 private:
  std::string text_;
  int flushes_ = 0;
  bool writtenSinceFlush_ = false;
};

}  // namespace dsvalcpy::fakes
