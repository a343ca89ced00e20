/*
 * Checks the guarded wrappers around the NWDS library calls against a scripted client: what they
 * return, what line they print on failure, and which raw calls reach the library. The fixture
 * builds a context, a filled reply and a change buffer, then clears the log, so the recorded calls
 * belong to the test body alone. A table runs one wrapper per row, once succeeding and once
 * refused. The single tests after it cover what sets wrappers apart: buffer ownership, outputs
 * left alone, the read's special results, and zeros that look like failures.
 */
#include "directory/guarded_calls.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/fakes/fake_platform.h"

namespace dsvalcpy::directory {
namespace {

// Must be a code that no wrapper treats specially: ModifyWithRetry waits and repeats on -601, and
// GuardedRead hands kNoSuchAttribute back without a line. With -650 every row of the table takes
// the plain failure path.
constexpr ResultCode kRefused = -650;
constexpr std::uint32_t kTitleSyntax = 3;

// A context with its three buffers, a read request for Title, a reply to it from Tamsk and
// a change buffer ready for changes: the state in which every guarded call can succeed.
class GuardedCallsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fakes::ScriptedClient& client = fake.client;
    client.AddObject("Tamsk", "User");
    client.AddObject("Velder", "User");
    client.SetAttribute("Tamsk", "Title", kTitleSyntax, {"Clerk"});
    ASSERT_EQ(client.NWDSCreateContextHandle(context), 0);
    BufferHandle handle = 0;
    // Allocation order fixes the handles: request becomes 1, reply 2 and changes 3. The expected
    // call texts below spell these numbers out, and the next buffer a test allocates is 4.
    for (HeldBuffer* buffer : {&request, &reply, &changes}) {
      ASSERT_EQ(client.NWDSAllocBuf(kBufferSize, handle), 0);
      *buffer = HeldBuffer(handle);
    }
    ASSERT_EQ(client.NWDSInitBuf(context, kBufferOperationRead, request.get()), 0);
    // Title is the one name put into the request, so reading an object without a Title, such as
    // Velder, ends in no such attribute.
    ASSERT_EQ(client.NWDSPutAttrName(context, request.get(), "Title"), 0);
    std::int32_t iteration = kIterationStart;
    ASSERT_EQ(client.NWDSRead(context, "Tamsk", 1, 0, request.get(), iteration, reply.get()), 0);
    ASSERT_EQ(client.NWDSInitBuf(context, kBufferOperationModifyEntry, changes.get()), 0);
    // Drops the setup's own calls from the log; without this the three allocations above would
    // make the count of NWDSAllocBuf 4 instead of 1 in the table tests.
    fake.log.Clear();
  }

 public:  // the case table's calls reach these too
  fakes::FakePlatform fake;
  ContextHandle context = 0;
  HeldBuffer request, reply, changes;
};

// One wrapper with its expected results. The results are 64-bit because the wrappers differ: those
// that give a status return 0 for success and 1 for failure, whereas the count and syntax wrappers
// return their value, with 0 for failure.
struct GuardedCase {
  const char* label;
  const char* libraryCall;
  // Makes the guarded call (and, before it, any raw call its success needs).
  std::function<std::int64_t(GuardedCallsTest&)> call;
  std::int64_t successResult;
  std::int64_t failureResult;
  const char* failureLine;  // with kRefused
};

// GoogleTest finds this by argument-dependent lookup; without it a failing row would be printed as
// raw bytes.
void PrintTo(const GuardedCase& c, std::ostream* out) { *out << c.label; }

class GuardedCallTableTest : public GuardedCallsTest,
                             public ::testing::WithParamInterface<GuardedCase> {};

TEST_P(GuardedCallTableTest, SucceedsSilently) {
  const GuardedCase& c = GetParam();
  EXPECT_EQ(c.call(*this), c.successResult);
  EXPECT_EQ(fake.output.Text(), "");
  EXPECT_EQ(fake.client.CallCount(c.libraryCall), 1);
}

TEST_P(GuardedCallTableTest, FailureGivesItsOwnLineOnce) {
  const GuardedCase& c = GetParam();
  // Counts on from the calls SetUp already made, so the next call is the first to fail. Failing
  // from there on, not just once, means that a wrapper which tried again would show as a second
  // call instead of passing.
  fake.client.faults.FailFrom(c.libraryCall, fake.client.faults.Calls(c.libraryCall) + 1, kRefused);
  EXPECT_EQ(c.call(*this), c.failureResult);
  EXPECT_EQ(fake.output.Text(), c.failureLine);
  EXPECT_EQ(fake.client.CallCount(c.libraryCall), 1);
  EXPECT_TRUE(fake.clock.Sleeps().empty());
}

// Takes the reply's attribute so that its value is next.
void TakeAttribute(GuardedCallsTest& t) {
  char name[kAttributeNameBytes];
  std::uint32_t count = 0, syntax = 0;
  t.fake.client.NWDSGetAttrName(t.context, t.reply.get(), name, count, syntax);
}

const GuardedCase kGuardedCases[] = {
    {"ReadObjectInfo", "NWDSReadObjectInfo",
     [](GuardedCallsTest& t) -> std::int64_t {
       char dn[kDistinguishedNameBytes];
       ObjectInfo info;
       return GuardedReadObjectInfo(t.fake.platform, t.context, "Tamsk", dn, info);
     },
     0, 1, "Error! Tamsk -NWDSReadObjectInfo returned -650.\n"},
    {"AllocBuf", "NWDSAllocBuf",
     [](GuardedCallsTest& t) -> std::int64_t {
       HeldBuffer buffer;
       // Rudmer is no object in the fake tree; the wrappers given this name use it just as the
       // label in their failure line.
       return GuardedAllocBuf(t.fake.platform, buffer, "Rudmer");
     },
     0, 1, "Error! Rudmer -NWDSAllocBuf returned -650.\n"},
    {"InitBuf", "NWDSInitBuf",
     [](GuardedCallsTest& t) -> std::int64_t {
       // Takes the HeldBuffer itself, not the raw handle as the calls below do, because a failed
       // initialisation releases the buffer and empties the holder.
       return GuardedInitBuf(t.fake.platform, t.changes, t.context, kBufferOperationModifyEntry,
                             "Rudmer");
     },
     0, 1, "Error! Rudmer -NWDSInitBuf returned -650.\n"},
    {"PutAttrName", "NWDSPutAttrName",
     [](GuardedCallsTest& t) -> std::int64_t {
       return GuardedPutAttrName(t.fake.platform, t.context, t.request.get(), "Title", "Rudmer");
     },
     0, 1, "Error! Rudmer -NWDSPutAttrName returned -650.\n"},
    {"Read", "NWDSRead",
     [](GuardedCallsTest& t) -> std::int64_t {
       return GuardedRead(t.fake.platform, t.context, t.request.get(), t.reply.get(), "Tamsk");
     },
     0, 1, "Error! Tamsk -NWDSRead returned -650.\n"},
    {"GetAttrCount", "NWDSGetAttrCount",
     [](GuardedCallsTest& t) -> std::int64_t {
       return GuardedGetAttrCount(t.fake.platform, t.context, t.reply.get(), "Rudmer");
     },
     1, 0, "Error! Rudmer -NWDSGetAttrCount returned -650.\n"},
    {"GetAttrName", "NWDSGetAttrName",
     [](GuardedCallsTest& t) -> std::int64_t {
       char name[kAttributeNameBytes];
       std::uint32_t count = 0;
       return GuardedGetAttrName(t.fake.platform, t.context, t.reply.get(), "Rudmer", name, count);
     },
     kTitleSyntax, 0, "Error! Rudmer -NWDSGetAttrName returned -650.\n"},
    {"ComputeAttrValSize", "NWDSComputeAttrValSize",
     [](GuardedCallsTest& t) -> std::int64_t {
       TakeAttribute(t);
       std::uint32_t size = 0;
       return GuardedComputeAttrValSize(t.fake.platform, t.context, t.reply.get(), kTitleSyntax,
                                        size, "Rudmer");
     },
     0, 1, "Error! Rudmer -NWDSComputeAttrValSize returned -650.\n"},
    {"GetAttrVal", "NWDSGetAttrVal",
     [](GuardedCallsTest& t) -> std::int64_t {
       TakeAttribute(t);
       char value[16];
       return GuardedGetAttrVal(t.fake.platform, t.context, t.reply.get(), "Rudmer", kTitleSyntax,
                                value);
     },
     0, 1, "Error! Rudmer -NWDSGetAttrVal returned -650.\n"},
    {"PutChange", "NWDSPutChange",
     [](GuardedCallsTest& t) -> std::int64_t {
       return GuardedPutChange(t.fake.platform, t.context, t.changes.get(), kChangeAddValue,
                               "Title", "Rudmer");
     },
     0, 1, "Error! Rudmer -NWDSPutChange returned -650.\n"},
    {"PutAttrVal", "NWDSPutAttrVal",
     [](GuardedCallsTest& t) -> std::int64_t {
       // A value belongs to the change before it, so the change is opened with a raw call. That
       // call has another name and leaves the NWDSPutAttrVal count at 1.
       t.fake.client.NWDSPutChange(t.context, t.changes.get(), kChangeAddValue, "Title");
       return GuardedPutAttrVal(t.fake.platform, t.context, t.changes.get(), kTitleSyntax, "Rudmer",
                                "Clerk");
     },
     0, 1, "Error! Rudmer -NWDSPutAttrVal returned -650.\n"},
    {"ModifyObject", "NWDSModifyObject",
     [](GuardedCallsTest& t) -> std::int64_t {
       // -650 ends the retry loop at its first attempt, which is why this row can share the
       // one-call and no-sleep checks.
       return ModifyWithRetry(t.fake.platform, t.context, t.changes.get(), "Velder");
     },
     0, 1, "Error! Velder -NWDSModifyObject returned -650.\n"},
};

INSTANTIATE_TEST_SUITE_P(Calls, GuardedCallTableTest, ::testing::ValuesIn(kGuardedCases),
                         [](const ::testing::TestParamInfo<GuardedCase>& info) {
                           // Becomes part of the test name, so labels must be unique and made of
                           // letters, digits or underscores.
                           return info.param.label;
                         });

TEST_F(GuardedCallsTest, CodePrintedInSignedDecimal) {
  // The lowest 32-bit value shows a wrong conversion at once: printed as unsigned it would read
  // 2147483648 without the sign.
  fake.client.faults.FailNext("NWDSPutAttrName", INT32_MIN);
  EXPECT_EQ(GuardedPutAttrName(fake.platform, context, request.get(), "Title", "Rudmer"), 1);
  EXPECT_EQ(fake.output.Text(), "Error! Rudmer -NWDSPutAttrName returned -2147483648.\n");
}

TEST_F(GuardedCallsTest, CallsPassTheirArgumentsThrough) {
  char dn[kDistinguishedNameBytes];
  ObjectInfo info;
  HeldBuffer fresh;
  ASSERT_EQ(GuardedReadObjectInfo(fake.platform, context, "Velder", dn, info), 0);
  ASSERT_EQ(GuardedAllocBuf(fake.platform, fresh, "Rudmer"), 0);
  ASSERT_EQ(GuardedInitBuf(fake.platform, fresh, context, kBufferOperationRead, "Rudmer"), 0);
  ASSERT_EQ(GuardedPutAttrName(fake.platform, context, fresh.get(), "Surname", "Rudmer"), 0);
  ASSERT_EQ(GuardedPutChange(fake.platform, context, changes.get(), kChangeRemoveAttribute,
                             "Surname", "Rudmer"),
            0);
  ASSERT_EQ(
      GuardedPutChange(fake.platform, context, changes.get(), kChangeAddValue, "Surname", "Rudmer"),
      0);
  ASSERT_EQ(GuardedPutAttrVal(fake.platform, context, changes.get(), 2, "Rudmer", "Ode"), 0);
  // In these texts 1 is the context and 4 the fresh buffer. The 3 is the changes buffer in the
  // change calls, but the read operation in NWDSInitBuf(1, 3, 4). The size 64512 comes from
  // GuardedAllocBuf, which takes no size from its caller.
  EXPECT_EQ(fake.client.Calls(),
            (std::vector<std::string>{
                "NWDSReadObjectInfo(1, \"Velder\")", "NWDSAllocBuf(64512)", "NWDSInitBuf(1, 3, 4)",
                "NWDSPutAttrName(1, 4, \"Surname\")", "NWDSPutChange(1, 3, 6, \"Surname\")",
                "NWDSPutChange(1, 3, 5, \"Surname\")", "NWDSPutAttrVal(1, 3, 2, \"Ode\")"}));
  EXPECT_EQ(fresh.get(), 4u);
}

TEST_F(GuardedCallsTest, FailedAllocationLeavesTheBufferUnheld) {
  fake.client.faults.FailNext("NWDSAllocBuf", kRefused);
  HeldBuffer buffer;
  ASSERT_EQ(GuardedAllocBuf(fake.platform, buffer, "Rudmer"), 1);
  EXPECT_FALSE(buffer.held());
}

TEST_F(GuardedCallsTest, FailedInitBufReleasesTheBufferAfterItsLine) {
  fake.client.faults.FailNext("NWDSInitBuf", kRefused);
  ASSERT_EQ(GuardedInitBuf(fake.platform, changes, context, kBufferOperationModifyEntry, "Rudmer"),
            1);
  EXPECT_EQ(fake.output.Text(), "Error! Rudmer -NWDSInitBuf returned -650.\n");
  // The failed buffer goes back to the library within the wrapper, so the caller must not release
  // or use it afterwards; the request and reply buffers stay allocated.
  EXPECT_EQ(fake.client.Calls(),
            (std::vector<std::string>{"NWDSInitBuf(1, 9, 3)", "NWDSReleaseBuf(3)"}));
  EXPECT_FALSE(changes.held());
  EXPECT_EQ(fake.client.HeldBuffers(), (std::vector<BufferHandle>{1, 2}));
}

TEST_F(GuardedCallsTest, SuccessfulInitBufKeepsTheBuffer) {
  ASSERT_EQ(GuardedInitBuf(fake.platform, changes, context, kBufferOperationModifyEntry, "Rudmer"),
            0);
  EXPECT_TRUE(changes.held());
  EXPECT_EQ(fake.client.Calls(), (std::vector<std::string>{"NWDSInitBuf(1, 9, 3)"}));
}

TEST_F(GuardedCallsTest, ReadMakesOneCallForTheRequestedAttributesOnly) {
  ASSERT_EQ(GuardedRead(fake.platform, context, request.get(), reply.get(), "Tamsk"), 0);
  EXPECT_EQ(fake.client.Calls(),
            (std::vector<std::string>{"NWDSRead(1, \"Tamsk\", 1, 0, 1, -1, 2)"}));
}

// Velder exists but has no Title. This third outcome, beside 0 and 1, lets a caller tell an absent
// attribute from a failed read.
TEST_F(GuardedCallsTest, ReadHandsBackNoSuchAttributeWithoutALine) {
  EXPECT_EQ(GuardedRead(fake.platform, context, request.get(), reply.get(), "Velder"),
            kNoSuchAttribute);
  EXPECT_EQ(fake.output.Text(), "");
}

TEST_F(GuardedCallsTest, ReadReportsAnUnknownObject) {
  EXPECT_EQ(GuardedRead(fake.platform, context, request.get(), reply.get(), "Nobody"), 1);
  EXPECT_EQ(fake.output.Text(), "Error! Nobody -NWDSRead returned -601.\n");
}

TEST_F(GuardedCallsTest, ReadRefusesAReplyThatLeavesValuesBehind) {
  // The read itself succeeds, but an iteration handle other than -1 says that more is to be
  // fetched. The wrapper makes no second call: it reports -700 and fails, so the remaining values
  // are not silently dropped.
  fake.client.ReportReadIterationHandle(7);
  EXPECT_EQ(GuardedRead(fake.platform, context, request.get(), reply.get(), "Tamsk"), 1);
  EXPECT_EQ(fake.output.Text(), "Error! Tamsk -NWDSRead returned -700.\n");
  EXPECT_EQ(fake.client.CallCount("NWDSRead"), 1);
}

TEST_F(GuardedCallsTest, GetAttrNameGivesNameCountAndSyntaxOnSuccess) {
  char name[kAttributeNameBytes];
  // Fills the array without a terminator, so the comparison below holds only if the wrapper copies
  // the terminator too.
  std::memset(name, 'x', sizeof name);
  std::uint32_t valueCount = 0;
  fake.client.SetAttribute("Tamsk", "Title", kTitleSyntax, {"Clerk", "Scribe"});
  std::int32_t iteration = kIterationStart;
  // The reply from SetUp still holds the one-value Title, so the object is read again to see both
  // values.
  ASSERT_EQ(fake.client.NWDSRead(context, "Tamsk", 1, 0, request.get(), iteration, reply.get()), 0);
  EXPECT_EQ(GuardedGetAttrName(fake.platform, context, reply.get(), "Rudmer", name, valueCount),
            kTitleSyntax);
  EXPECT_STREQ(name, "Title");
  EXPECT_EQ(valueCount, 2u);
}

TEST_F(GuardedCallsTest, FailedGetAttrNameLeavesTheCallersNameAlone) {
  // The library here fills its outputs before it reports the failure.
  fake.client.WriteOutsOnScriptedFailure(true);
  // With outputs written despite the failure, a wrapper that handed the caller's array straight to
  // the library would change it; the name may be copied out only after success.
  fake.client.faults.FailNext("NWDSGetAttrName", kRefused);
  char name[kAttributeNameBytes] = "unchanged";
  std::uint32_t valueCount = 0;
  EXPECT_EQ(GuardedGetAttrName(fake.platform, context, reply.get(), "Rudmer", name, valueCount),
            0u);
  EXPECT_STREQ(name, "unchanged");
  EXPECT_EQ(fake.output.Text(), "Error! Rudmer -NWDSGetAttrName returned -650.\n");
}

TEST_F(GuardedCallsTest, FailedGetAttrCountGivesZeroWhateverTheLibraryWrote) {
  fake.client.WriteOutsOnScriptedFailure(true);
  fake.client.faults.FailNext("NWDSGetAttrCount", kRefused);
  EXPECT_EQ(GuardedGetAttrCount(fake.platform, context, reply.get(), "Rudmer"), 0u);
  EXPECT_EQ(fake.output.Text(), "Error! Rudmer -NWDSGetAttrCount returned -650.\n");
}

// A count or syntax id of 0 is indistinguishable from a failure, and no line is printed.
TEST_F(GuardedCallsTest, ZeroValuesReadAsFailureWithoutALine) {
  fake.client.ReportAttrCount(0);
  fake.client.ReportSyntaxId(0);
  char name[kAttributeNameBytes];
  std::uint32_t valueCount = 0;
  EXPECT_EQ(GuardedGetAttrCount(fake.platform, context, reply.get(), "Rudmer"), 0u);
  EXPECT_EQ(GuardedGetAttrName(fake.platform, context, reply.get(), "Rudmer", name, valueCount),
            0u);
  // The library call itself succeeded, so the name is still copied out although the result is 0.
  EXPECT_STREQ(name, "Title");
  EXPECT_EQ(fake.output.Text(), "");
}

}  // namespace
}  // namespace dsvalcpy::directory
