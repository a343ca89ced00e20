/*
 * Passes the held text on in one write.
 */
#include "sync/held_output.h"

namespace dsvalcpy::sync {

void HeldOutput::HandOn(platform::Output& output) {
  output.Write(text_);
  output.Flush();
  // Keeps a second call from repeating it.
  text_.clear();
}

}  // namespace dsvalcpy::sync
