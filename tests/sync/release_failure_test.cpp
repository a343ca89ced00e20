// The release of the run's context is where the client library makes the run's changes
// durable. A release that fails after phases that worked is the run's failure, reported with
// the release's own line; one that fails after a failed phase adds nothing to the line the
// run printed already.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "sync/run_sync.h"
#include "tests/fakes/fake_platform.h"

namespace dsvalcpy::sync {
namespace {

using fakes::FakePlatform;

constexpr std::uint32_t kStringSyntax = 3;

struct ReleaseCase {
  const char* label;
  const char* destination;
  std::function<void(FakePlatform&)> arrange;
  std::string output;
  std::vector<std::string> destinationAfter;
};

void PrintTo(const ReleaseCase& c, std::ostream* out) { *out << c.label; }

class ReleaseFailureTest : public ::testing::TestWithParam<ReleaseCase> {};

TEST_P(ReleaseFailureTest, IsTheRunsFailureUnlessTheRunFailedBefore) {
  const ReleaseCase& c = GetParam();
  FakePlatform fake;
  fake.client.AddObject("Tamsk", "User", "CN=Tamsk.OU=Sales.O=Org");
  fake.client.AddObject("Velder", "User", "CN=Velder.OU=Sales.O=Org");
  fake.client.SetAttribute("Tamsk", "Title", kStringSyntax, {"Clerk", "Scribe"});
  fake.client.SetAttribute("Velder", "Title", kStringSyntax, {"Old"});
  fake.client.faults.FailCall("NWDSReleaseContext", 1, -809);
  c.arrange(fake);
  SyncRequest request;
  std::strcpy(request.sourceName, "Tamsk");
  std::strcpy(request.destinationName, c.destination);
  std::strcpy(request.attributeName, "title");

  EXPECT_EQ(RunSync(fake.platform, request), 1);

  EXPECT_EQ(fake.output.Text(), c.output);
  EXPECT_EQ(fake.client.Values(c.destination, "Title"), c.destinationAfter);
  // The release came last, before the line left, and the tables went after it all the same.
  const std::vector<std::string> calls = fake.client.Calls();
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(calls[calls.size() - 2], "NWDSReleaseContext(1)");
  EXPECT_EQ(calls.back(), "NWReleaseUnicodeTables()");
  EXPECT_EQ(fake.output.Flushes(), 1);
  EXPECT_FALSE(fake.output.WrittenAfterLastFlush());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReleaseFailureTest,
    ::testing::Values(
        ReleaseCase{"every_value_copied",
                    "Velder",
                    [](FakePlatform&) {},
                    "Error! Velder -NWDSReleaseContext returned -809.\n",
                    {"Clerk", "Scribe"}},
        ReleaseCase{"destination_cleared_for_a_source_without_values",
                    "Velder",
                    [](FakePlatform& fake) {
                      fake.client.SetAttribute("Tamsk", "Title", kStringSyntax, {});
                    },
                    "Error! Velder -NWDSReleaseContext returned -809.\n",
                    {}},
        // Nothing changed, but the run cannot say that what the directory holds is on disk.
        ReleaseCase{"one_object_named_twice",
                    "Tamsk",
                    [](FakePlatform&) {},
                    "Error! Tamsk -NWDSReleaseContext returned -809.\n",
                    {"Clerk", "Scribe"}},
        ReleaseCase{
            "copy_failed_before",
            "Velder",
            [](FakePlatform& fake) { fake.client.faults.FailCall("NWDSModifyObject", 3, -611); },
            "Error! Velder -NWDSModifyObject returned -611.\n",
            {"Clerk"}},
        ReleaseCase{
            "source_not_found_before",
            "Velder",
            [](FakePlatform& fake) { fake.client.faults.FailCall("NWDSReadObjectInfo", 1, -601); },
            "Error! Tamsk -NWDSReadObjectInfo returned -601.\n",
            {"Old"}}),
    [](const ::testing::TestParamInfo<ReleaseCase>& info) {
      return std::string(info.param.label);
    });

}  // namespace
}  // namespace dsvalcpy::sync
