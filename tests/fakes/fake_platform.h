#pragma once

#include "directory/run_platform.h"
#include "platform/system_platform.h"
#include "tests/fakes/call_log.h"
#include "tests/fakes/captured_output.h"
#include "tests/fakes/fake_clock.h"
#include "tests/fakes/fake_file_descriptors.h"
#include "tests/fakes/scripted_client.h"

namespace dsvalcpy::fakes {

// Every fake of one run, wired together: the client, the descriptors and the clock write
// one shared call log, and `platform` hands them to the code under test.
struct FakePlatform {
  FakePlatform() = default;
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  CallLog log;
  FakeFileDescriptors descriptors{log};
  ScriptedClient client{descriptors};
  FakeClock clock{log};
  CapturedOutput output;
  // Real pages: a run that must meet a full heap is given a RecordingHeap that runs out.
  platform::SystemMemoryPages pages;
  directory::RunPlatform platform{{descriptors, clock, output, pages}, client};
};

}  // namespace dsvalcpy::fakes
