#pragma once

#include "directory/client_library.h"
#include "directory/file_descriptors.h"
#include "directory/output.h"
#include "directory/process_clock.h"

namespace dsvalcpy::directory {

// The platform interfaces one run works through. The entry point passes the real ones,
// tests pass fakes.
struct Platform {
  ClientLibrary& client;
  FileDescriptors& descriptors;
  ProcessClock& clock;
  Output& output;
};

}  // namespace dsvalcpy::directory
