#include "sync/run_sync.h"

#include <cstring>

#include "directory/directory_context.h"
#include "directory/error_line.h"
#include "sync/attribute_value_transfer.h"
#include "sync/held_output.h"
#include "sync/object_class_check.h"
#include "sync/printable_name.h"
#include "sync/run_heap.h"

namespace dsvalcpy::sync {
namespace {

// The attribute may be spelt as the directory gave it, which no check of the command line
// has seen: its control bytes are shown escaped, so that the line stays one line.
void PrintSuccess(platform::Output& output, const SyncRequest& request) {
  platform::Print(
      output, "Success! Synchronized: %s \"%s\" -> %s\n", PrintableName(request.sourceName).c_str(),
      PrintableName(request.attributeName).c_str(), PrintableName(request.destinationName).c_str());
}

// The phases after set-up, in their fixed order; the first failure ends them. Returns the
// exit status. Nothing that a phase changed in the directory is undone.
[[nodiscard]] int RunPhases(const directory::RunPlatform& platform,
                            directory::DirectoryContext& context, SyncRequest& request,
                            RunHeap& heap, const RunOptions& options) {
  bool sameObject = false;
  if (CheckObjectClasses(platform, context.contextHandle, request, sameObject) != 0) {
    return 1;
  }

  // The read runs the same way whether or not both names lead to one object, with the
  // same lines when it fails.
  const sync::ReadOutcome outcome = ReadSourceAttribute(platform, context, request);
  if (outcome == sync::ReadOutcome::kFailed) return 1;
  SourceValues values;
  if (outcome == sync::ReadOutcome::kValuesRead &&
      TakeSourceValues(platform, context, request, heap, values) != 0) {
    return 1;
  }

  // Both names lead to one object, so its values already equal themselves. Going on would
  // clear the attribute and then read a stream back that the clear had just destroyed.
  if (sameObject) {
    if (outcome == sync::ReadOutcome::kValuesRead) {
      std::memcpy(request.attributeName, values.attributeName, sizeof values.attributeName);
    }
    if (options.dryRun) {
      PrintDryRunLine(platform.output, request);
    } else {
      PrintSuccess(platform.output, request);
    }
    return 0;
  }

  // Nothing is cleared that cannot be refilled.
  if (outcome == sync::ReadOutcome::kValuesRead &&
      CheckChangesFit(platform, context, request, values) != 0) {
    return 1;
  }
  // Here a real run makes its first change; a preview shows the changes instead and stops.
  if (options.dryRun) {
    const SourceValues* source = outcome == sync::ReadOutcome::kValuesRead ? &values : nullptr;
    if (PrintPreview(platform, context, request, source, heap, options.valueFormOf) != 0) {
      return 1;
    }
    if (source != nullptr) {
      std::memcpy(request.attributeName, values.attributeName, sizeof values.attributeName);
    }
    PrintDryRunLine(platform.output, request);
    return 0;
  }
  // A source stream must be there to be read, whole, before the destination loses its own.
  if (outcome == sync::ReadOutcome::kValuesRead &&
      TakeSourceStream(platform, context, request, heap, values) != 0) {
    return 1;
  }
  // Cleared whatever the read found, so that the destination ends with no value the
  // source lacks.
  if (ClearDestinationAttribute(platform, context, request) != 0) return 1;
  if (outcome == sync::ReadOutcome::kAttributeAbsent) {
    PrintSuccess(platform.output, request);
    return 0;
  }
  if (CopyAttributeValues(platform, context, request, values) != 0) return 1;
  PrintSuccess(platform.output, request);
  return 0;
}

}  // namespace

int RunSync(const directory::RunPlatform& platform, SyncRequest& request) {
  return RunSync(platform, request, RunOptions{});
}

int RunSync(const directory::RunPlatform& platform, SyncRequest& request,
            const RunOptions& options) {
  // Every line of the run waits here until the directory context has been released, so that
  // it leaves the process after the release has made the run's changes durable, whatever
  // standard output is: a file, a pipe, or a terminal that hands each line on at once.
  HeldOutput held;
  const directory::RunPlatform run{{platform.descriptors, platform.clock, held, platform.pages},
                                   platform.client};
  directory::DirectoryContext context;
  if (directory::OpenDirectoryContext(run, request.sourceName, context) != 0) {
    held.HandOn(platform.output);
    return 1;
  }
  // The value blocks live until the run ends, after the context has been released.
  RunHeap heap(platform.pages);
  int status = RunPhases(run, context, request, heap, options);
  const directory::ResultCode released = directory::ReleaseDirectoryContext(run, context);
  // Success is reported only for changes the release made durable. A run that failed keeps
  // its own line: it reports no synchronization either way, and a run prints one line at
  // most.
  if (status == 0 && released != directory::kSuccess) {
    held.Clear();
    directory::PrintErrorLine(held, request.destinationName, "NWDSReleaseContext", released);
    status = 1;
  }
  held.HandOn(platform.output);
  return status;
}

}  // namespace dsvalcpy::sync
