#include "directory/directory_context.h"

#include "directory/guarded_calls.h"

namespace dsvalcpy::directory {
namespace {

// Releases what a failed set-up holds, newest first: whichever buffers it had allocated,
// then the context handle and, right after it, the Unicode tables.
void ReleaseFailedSetUp(ClientLibrary& client, DirectoryContext& context) {
  context.changeBuffer.Release(client);
  context.readReplyBuffer.Release(client);
  context.readRequestBuffer.Release(client);
  // A release that fails leaves nothing the run could still do; the failure already printed
  // is what the run reports.
  (void)client.NWDSReleaseContext(context.contextHandle);
  context.contextHandle = 0;
  (void)client.NWReleaseUnicodeTables();
}

}  // namespace

int OpenDirectoryContext(const RunPlatform& platform, const char* sourceName,
                         DirectoryContext& context) {
  ClientLibrary& client = platform.client;

  // The start of the client is never undone, so a failure here leaves nothing to release.
  const ResultCode started = client.NWCallsInit(nullptr, nullptr);
  if (started != kSuccess) {
    Print(platform.output, "\nNWCallsInit returned %X", static_cast<unsigned>(started));
    return 1;
  }

  // The locale query cannot fail in a way that matters: the tables load reports it.
  LocaleInfo locale;
  (void)client.NWQueryLocale(locale);
  const ResultCode loaded = client.NWInitUnicodeTables(locale.countryCode, locale.codePage);
  if (loaded != kSuccess) {
    Print(platform.output, "\nNWInitUnicodeTables error %X \n", static_cast<unsigned>(loaded));
    return 1;
  }

  ContextHandle handle = 0;
  if (client.NWDSCreateContextHandle(handle) != kSuccess) {
    Print(platform.output, "\nNWDSCreateContextHandle failed");
    // The failed creation is the run's report; the release's result carries no meaning.
    (void)client.NWReleaseUnicodeTables();
    return 1;
  }
  context.contextHandle = handle;

  if (GuardedAllocBuf(platform, context.readRequestBuffer, sourceName) != 0 ||
      GuardedAllocBuf(platform, context.readReplyBuffer, sourceName) != 0 ||
      GuardedAllocBuf(platform, context.changeBuffer, sourceName) != 0) {
    ReleaseFailedSetUp(client, context);
    return 1;
  }
  return 0;
}

ResultCode ReleaseDirectoryContext(const RunPlatform& platform, DirectoryContext& context) {
  ClientLibrary& client = platform.client;
  // Buffers in the order they were acquired; one that a failed initialisation already
  // released is no longer held and is skipped.
  context.readRequestBuffer.Release(client);
  context.readReplyBuffer.Release(client);
  context.changeBuffer.Release(client);
  ResultCode released = kSuccess;
  if (context.contextHandle != 0) {
    released = client.NWDSReleaseContext(context.contextHandle);
    context.contextHandle = 0;
    // The tables go whatever the context's release gave: the run holds nothing after this.
    (void)client.NWReleaseUnicodeTables();
  }
  return released;
}

}  // namespace dsvalcpy::directory
