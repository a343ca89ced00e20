#pragma once

#include "directory/held_buffer.h"
#include "directory/run_platform.h"

namespace dsvalcpy::directory {

// The directory context of one run, fields in the order they are acquired.
struct DirectoryContext {
  ContextHandle contextHandle = 0;
  HeldBuffer readRequestBuffer;
  HeldBuffer readReplyBuffer;
  HeldBuffer changeBuffer;
};

// Starts the client, loads the Unicode tables, creates the context handle and allocates
// the three buffers (their lines name `sourceName`). Returns 0 with `context` filled, or 1
// after one line, with everything it had acquired released again.
[[nodiscard]] int OpenDirectoryContext(const RunPlatform& platform, const char* sourceName,
                                       DirectoryContext& context);

// Releases the buffers still held (request, reply, change), then the context handle, then
// the Unicode tables, each whatever the one before returned. Prints nothing. Returns the
// context release's result: the release of a run's last context is where the library makes
// what the run changed durable, so its failure says the changes may not be on disk. The
// buffers' and the tables' releases carry no meaning and are not looked at.
[[nodiscard]] ResultCode ReleaseDirectoryContext(const RunPlatform& platform,
                                                 DirectoryContext& context);

}  // namespace dsvalcpy::directory
