#pragma once

#include <string>
#include <string_view>

#include "platform/output.h"

namespace dsvalcpy::sync {

// The run's line, kept in memory until the run has released its directory context. The
// release is where the client library makes the run's changes durable, and where that can
// fail: a line handed to standard output before it would leave the process at once on a
// terminal (line-buffered), before the changes it reports are on disk, and could not be
// taken back when the release fails.
class HeldOutput final : public platform::Output {
 public:
  void Write(std::string_view text) override { text_.append(text); }
  // Nothing leaves before HandOn.
  void Flush() override {}

  // Drops what is held: a line that must not leave the process after all.
  void Clear() { text_.clear(); }

  // Writes everything held to `output`, flushes it, and holds nothing any more.
  void HandOn(platform::Output& output);

 private:
  std::string text_;
};

}  // namespace dsvalcpy::sync
