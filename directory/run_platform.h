#pragma once

#include "directory/client_library.h"
#include "platform/platform.h"

namespace dsvalcpy::directory {

// Everything one run works through: the client library beside the operating system's
// interfaces. The entry point passes the real ones, tests pass fakes.
struct RunPlatform : platform::Platform {
  ClientLibrary& client;
};

}  // namespace dsvalcpy::directory
