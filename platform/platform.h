#pragma once

#include "platform/file_descriptors.h"
#include "platform/memory_pages.h"
#include "platform/output.h"
#include "platform/process_clock.h"

namespace dsvalcpy::platform {

// The operating system's interfaces one run works through. The entry point passes the real
// ones, tests pass fakes.
struct Platform {
  FileDescriptors& descriptors;
  ProcessClock& clock;
  Output& output;
  MemoryPages& pages;  // the run heap's stream blocks
};

}  // namespace dsvalcpy::platform
