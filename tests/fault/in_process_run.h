#pragma once

#include <cstring>
#include <string>

#include "client/tree_client_library.h"
#include "directory/run_platform.h"
#include "platform/file_system.h"
#include "platform/posix/posix_memory_pages.h"
#include "platform/process_clock.h"
#include "store/store_opener.h"
#include "sync/run_sync.h"
#include "tests/fakes/captured_output.h"

namespace dsvalcpy::testing_fault {

// What one run of the command printed and the status it ended with.
struct RunEnd {
  std::string out;
  int status = -1;
};

// The command's whole run, in this process, over the store at `storePath` as the command
// opens it, reached through `files` and waiting on `clock`: the test's own file system and
// clock stand in for the system's.
inline RunEnd RunInProcess(platform::FileSystem& files, platform::ProcessClock& clock,
                           const std::string& storePath, const char* source,
                           const char* destination, const char* attribute) {
  client::TreeClientLibrary library(store::StoreOpener({storePath, {}, {}}, files));
  fakes::CapturedOutput output;
  platform::posix::PosixMemoryPages pages;
  const directory::RunPlatform platform{{library.Descriptors(), clock, output, pages}, library};
  sync::SyncRequest request;
  std::strcpy(request.sourceName, source);
  std::strcpy(request.destinationName, destination);
  std::strcpy(request.attributeName, attribute);
  const int status = sync::RunSync(platform, request);
  return {output.Text(), status};
}

}  // namespace dsvalcpy::testing_fault
