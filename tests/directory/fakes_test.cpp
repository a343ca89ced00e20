// The test doubles carry every other test, so their own behaviour is checked here: a fake
// that silently did the wrong thing would make the command's tests pass for wrong reasons.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/fakes/fake_platform.h"

namespace dsvalcpy::fakes {
namespace {

using directory::BufferHandle;
using directory::ContextHandle;

// Starts each test with one context, three buffers and two users, of which only Tamsk has an
// attribute. Velder, without one, serves as the target of changes and as the object whose
// attribute is absent. The tests check both what the fake returns and what it recorded.
class FakesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(fake.client.NWDSCreateContextHandle(context), 0);
    ASSERT_EQ(fake.client.NWDSAllocBuf(directory::kBufferSize, request), 0);
    ASSERT_EQ(fake.client.NWDSAllocBuf(directory::kBufferSize, reply), 0);
    ASSERT_EQ(fake.client.NWDSAllocBuf(directory::kBufferSize, changes), 0);
    fake.client.AddObject("Tamsk", "User", ".CN=Tamsk.O=Org");
    fake.client.AddObject("Velder", "User");
    fake.client.SetAttribute("Tamsk", "Title", 3, {"Clerk", "Scribe"});
  }

  FakePlatform fake;
  ContextHandle context = 0;
  BufferHandle request = 0, reply = 0, changes = 0;
};

// Contexts and buffers are counted separately, so the context and the request buffer are both 1.
TEST_F(FakesTest, HandlesAreNumberedInOrder) {
  EXPECT_EQ(context, 1u);
  EXPECT_EQ((std::vector<BufferHandle>{request, reply, changes}),
            (std::vector<BufferHandle>{1, 2, 3}));
}

TEST_F(FakesTest, ReadRepliesWithTheStoredSpellingAndValues) {
  ASSERT_EQ(fake.client.NWDSInitBuf(context, directory::kBufferOperationRead, request), 0);
  // Asked for as TITLE, the attribute is found whatever the case, and the reply carries the name
  // as it was stored.
  ASSERT_EQ(fake.client.NWDSPutAttrName(context, request, "TITLE"), 0);
  std::int32_t iteration = directory::kIterationStart;
  ASSERT_EQ(fake.client.NWDSRead(context, "Tamsk", 1, 0, request, iteration, reply), 0);
  EXPECT_EQ(iteration, -1);

  std::uint32_t count = 0, valueCount = 0, syntax = 0, size = 0;
  ASSERT_EQ(fake.client.NWDSGetAttrCount(context, reply, count), 0);
  EXPECT_EQ(count, 1u);
  char name[directory::kAttributeNameBytes];
  // The reply is read in order: the attribute count, then the name with its value count and
  // syntax, then the values. The loop below relies on the count and the syntax set here.
  ASSERT_EQ(fake.client.NWDSGetAttrName(context, reply, name, valueCount, syntax), 0);
  EXPECT_STREQ(name, "Title");
  EXPECT_EQ(valueCount, 2u);
  EXPECT_EQ(syntax, 3u);
  std::vector<std::string> values;
  for (std::uint32_t i = 0; i < valueCount; ++i) {
    // Asking for the size does not move past the value; fetching it does. The size counts the
    // terminating null, so Clerk takes 6 bytes and Scribe 7, and the block can be sized exactly.
    ASSERT_EQ(fake.client.NWDSComputeAttrValSize(context, reply, syntax, size), 0);
    std::vector<char> block(size);
    ASSERT_EQ(fake.client.NWDSGetAttrVal(context, reply, syntax, block.data()), 0);
    EXPECT_EQ(std::strlen(block.data()) + 1, size);
    values.emplace_back(block.data());
  }
  EXPECT_EQ(values, (std::vector<std::string>{"Clerk", "Scribe"}));
  // With both values fetched, one more size query gets the fake's own result, so a reader that
  // goes a value too far is noticed.
  EXPECT_EQ(fake.client.NWDSComputeAttrValSize(context, reply, syntax, size), kFakeReplyExhausted);
}

TEST_F(FakesTest, ReadOfAnAttributeWithoutValuesIsNoSuchAttribute) {
  ASSERT_EQ(fake.client.NWDSInitBuf(context, directory::kBufferOperationRead, request), 0);
  ASSERT_EQ(fake.client.NWDSPutAttrName(context, request, "Title"), 0);
  std::int32_t iteration = -1;
  // Velder exists but has no Title, while Nobody is no object at all, and the two results must
  // differ. The same request buffer serves both reads.
  EXPECT_EQ(fake.client.NWDSRead(context, "Velder", 1, 0, request, iteration, reply),
            directory::kNoSuchAttribute);
  EXPECT_EQ(fake.client.NWDSRead(context, "Nobody", 1, 0, request, iteration, reply),
            directory::kNoSuchObject);
}

TEST_F(FakesTest, ModifyAppliesClearsAndAddsAndRecordsWhatItCarried) {
  // Stored as title and removed as Title: the removal must match without regard to case, or Old
  // would remain beside Clerk.
  fake.client.SetAttribute("Velder", "title", 3, {"Old"});
  ASSERT_EQ(fake.client.NWDSInitBuf(context, directory::kBufferOperationModifyEntry, changes), 0);
  ASSERT_EQ(fake.client.NWDSPutChange(context, changes, directory::kChangeRemoveAttribute, "Title"),
            0);
  ASSERT_EQ(fake.client.NWDSPutChange(context, changes, directory::kChangeAddValue, "Title"), 0);
  ASSERT_EQ(fake.client.NWDSPutAttrVal(context, changes, 3, "Clerk"), 0);
  // Adding Clerk a second time is no error and leaves a single value on the object, yet the
  // recorded changes keep both additions.
  ASSERT_EQ(fake.client.NWDSPutChange(context, changes, directory::kChangeAddValue, "Title"), 0);
  ASSERT_EQ(fake.client.NWDSPutAttrVal(context, changes, 3, "Clerk"), 0);
  std::int32_t iteration = -1;
  ASSERT_EQ(fake.client.NWDSModifyObject(context, "Velder", iteration, 0, changes), 0);
  EXPECT_EQ(fake.client.Values("Velder", "TITLE"), (std::vector<std::string>{"Clerk"}));
  ASSERT_EQ(fake.client.ModifyCalls().size(), 1u);
  EXPECT_EQ(fake.client.ModifyCalls()[0].changes,
            (std::vector<BufferedChange>{
                {6, "Title", {}}, {5, "Title", {"Clerk"}}, {5, "Title", {"Clerk"}}}));
  EXPECT_EQ(fake.client.AttributeNamesGiven("NWDSPutChange"),
            (std::vector<std::string>{"Title", "Title", "Title"}));
}

TEST_F(FakesTest, FaultPlanSequenceThenNormal) {
  fake.client.faults.Results("NWDSModifyObject", {-601, -601});
  // Calls are counted from the first, including those that take their results from the list above:
  // 1 and 2 give -601, 3 and 4 succeed, 5 gives -650 and 6 succeeds again.
  fake.client.faults.FailCall("NWDSModifyObject", 5, -650);
  ASSERT_EQ(fake.client.NWDSInitBuf(context, directory::kBufferOperationModifyEntry, changes), 0);
  std::vector<ResultCode> results;
  for (int i = 0; i < 6; ++i) {
    std::int32_t iteration = -1;
    results.push_back(fake.client.NWDSModifyObject(context, "Velder", iteration, 0, changes));
  }
  EXPECT_EQ(results, (std::vector<ResultCode>{-601, -601, 0, 0, -650, 0}));
}

TEST_F(FakesTest, StreamsAreServedAndWrittenThroughTheDescriptors) {
  // The bytes include a carriage return, a lone line feed and 0x1A, which a text-mode descriptor
  // on Windows would alter or take as the end; here all 6 must pass unchanged.
  fake.client.SetStream("Tamsk", "Login Script", std::string("a\r\nb\n\x1A", 6));
  fake.client.SetStream("Velder", "Login Script", "old and longer");
  directory::StreamHandle source = 0, destination = 0;
  ASSERT_EQ(fake.client.NWDSOpenStream(context, "Tamsk", "login script", 1, source), 0);
  ASSERT_EQ(fake.client.NWDSOpenStream(context, "Velder", "Login Script", 2, destination), 0);
  const platform::Descriptor in = fake.descriptors.OpenOsfHandle(source, 0);
  const platform::Descriptor out = fake.descriptors.OpenOsfHandle(destination, 0x202);
  ASSERT_EQ(fake.descriptors.FileLength(in), 6);
  char bytes[6];
  ASSERT_EQ(fake.descriptors.Read(in, bytes, 6), 6);
  EXPECT_EQ(fake.descriptors.Write(in, bytes, 6), -1);  // opened for reading
  // The old stream has 14 bytes, so writing 6 without cutting it to 0 first would leave 8 old ones
  // behind.
  ASSERT_EQ(fake.descriptors.ChangeSize(out, 0), 0);
  ASSERT_EQ(fake.descriptors.Write(out, bytes, 6), 6);
  EXPECT_EQ(fake.client.Stream("Velder", "LOGIN SCRIPT"), std::string("a\r\nb\n\x1A", 6));
  EXPECT_EQ(fake.client.NWDSOpenStream(context, "Velder", "Title", 1, source),
            directory::kNoSuchValue);
  EXPECT_EQ(fake.client.NWDSOpenStream(context, "Nobody", "Title", 1, source),
            directory::kNoSuchObject);
  // Stream handles count from 1000 and descriptors from 3, and the refused write is logged like
  // the others.
  EXPECT_EQ(fake.descriptors.Calls(),
            (std::vector<std::string>{"OpenOsfHandle(1000, 0x0)", "OpenOsfHandle(1001, 0x202)",
                                      "FileLength(3)", "Read(3, 6)", "Write(3, 6)",
                                      "ChangeSize(4, 0)", "Write(4, 6)"}));
}

TEST(FakeClockTest, SleepAdvancesAtOnceAndTimeWraps) {
  CallLog log;
  // Starting one below the maximum, a sleep of 3 goes 2 past it: the first step beyond wraps to
  // INT32_MIN, the second gives INT32_MIN + 1.
  FakeClock clock(log, INT32_MAX - 1);
  EXPECT_EQ(clock.ElapsedMilliseconds(), INT32_MAX - 1);
  clock.Sleep(3);
  EXPECT_EQ(clock.ElapsedMilliseconds(), INT32_MIN + 1);
  EXPECT_EQ(clock.Readings(), 2);
  EXPECT_EQ(clock.Sleeps(), (std::vector<std::int32_t>{3}));
  EXPECT_EQ(log.Texts(), (std::vector<std::string>{"Sleep(3)"}));
}

}  // namespace
}  // namespace dsvalcpy::fakes
