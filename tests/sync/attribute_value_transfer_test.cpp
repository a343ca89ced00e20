/*
 * Tests the copying of one attribute's values from a source object to a destination object,
 * against a fake platform that logs calls and can be told to fail. The fixture's tests call the
 * steps in the order of a run: read, take the values, check that the changes fit, take the stream,
 * clear, copy. The steps share the request, the context and the taken values, so each relies on
 * those before it. The order protects the destination: what can fail early must fail before the
 * clear. The last table drives RunSync as a whole, with one failing call in each case.
 */
#include "sync/attribute_value_transfer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "directory/directory_context.h"
#include "sync/run_sync.h"
#include "tests/fakes/fake_platform.h"
#include "tests/sync/recording_heap.h"

namespace dsvalcpy::sync {
namespace {

using directory::kChangeAddValue;
using directory::kChangeRemoveAttribute;
using fakes::BufferedChange;
using fakes::FakePlatform;

// The syntax id stored with Title. It comes back as the third argument of NWDSComputeAttrValSize,
// NWDSGetAttrVal and NWDSPutAttrVal in the expected calls, and unlike directory::kSyntaxStream it
// brings no stream steps.
constexpr std::uint32_t kStringSyntax = 3;

// Builds the expected form of one add with a single value, to be compared with what a modify call
// carried.
BufferedChange Add(const char* attribute, const char* value) {
  return BufferedChange{kChangeAddValue, attribute, {value}};
}

// Source and destination start with different values, so the three possible results can be told
// apart: {"a", "bb", "ccc"} after a copy, nothing after a clear, {"old"} when the destination was
// not touched.
class AttributeValueTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake.client.AddObject("Tamsk", "User", "CN=Tamsk.O=Org");
    fake.client.AddObject("Velder", "User", "CN=Velder.O=Org");
    fake.client.SetAttribute("Tamsk", "Title", kStringSyntax, {"a", "bb", "ccc"});
    fake.client.SetAttribute("Velder", "Title", kStringSyntax, {"old"});
    std::strcpy(request.sourceName, "Tamsk");
    std::strcpy(request.destinationName, "Velder");
    std::strcpy(request.attributeName, "title");  // typed in another case than stored
    // The context is opened for every test, and its calls are then wiped from the log, so an
    // expected call list starts with the test's own first step. A fatal failure here keeps the
    // test body from running.
    ASSERT_EQ(directory::OpenDirectoryContext(fake.platform, request.sourceName, context), 0);
    fake.log.Clear();
  }

  // The read, the taking of the values, the fit check and the read of a source stream, as
  // the run makes them.
  int ReadAndTake() {
    // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void. The
    // steps after it report through the result: 1 as soon as the values or the fit check fail,
    // otherwise whatever the stream step returns.
    EXPECT_EQ(ReadSourceAttribute(fake.platform, context, request), ReadOutcome::kValuesRead);
    if (TakeSourceValues(fake.platform, context, request, heap, values) != 0) return 1;
    if (CheckChangesFit(fake.platform, context, request, values) != 0) return 1;
    return TakeSourceStream(fake.platform, context, request, heap, values);
  }

  // Everything before the copy as the run makes it, each step expected to work.
  void ReadAndClear() {
    // A fatal assertion leaves only this function, not the test that called it. Callers therefore
    // wrap the call in ASSERT_NO_FATAL_FAILURE, or they would go on to copy without values. The
    // empty output checked at the end means that lines seen later come from the copy.
    ASSERT_EQ(ReadAndTake(), 0);
    ASSERT_EQ(ClearDestinationAttribute(fake.platform, context, request), 0);
    ASSERT_EQ(fake.output.Text(), "");
  }

  // Sends what ReadAndTake left in `values`, so it needs ReadAndClear, or the same steps by hand,
  // before it.
  int Copy() { return CopyAttributeValues(fake.platform, context, request, values); }

  std::vector<std::string> DestinationValues() const {
    return fake.client.Values("Velder", "Title");
  }

  // The changes of every modify call after the clear's.
  std::vector<std::vector<BufferedChange>> ChangesAfterClear() const {
    std::vector<std::vector<BufferedChange>> changes;
    const auto& calls = fake.client.ModifyCalls();
    // Call 0 is the clear. A clear followed by three values makes four calls and gives three lists
    // here; a clear alone gives none.
    for (std::size_t i = 1; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].objectName, "Velder");
      changes.push_back(calls[i].changes);
    }
    return changes;
  }

  // `fake` must stay the first member: the heap is built from fake.pages, and members are
  // destroyed in reverse order, so the heap goes before the platform it draws on.
  FakePlatform fake;
  sync::SyncRequest request;
  directory::DirectoryContext context;
  RecordingHeap heap{fake.pages};
  SourceValues values;
};

// The name goes out as "title" although the object holds "Title": the stored spelling is known
// only from the reply. Comparing the whole call list also catches a second read.
TEST_F(AttributeValueTransferTest, ReadAsksForTheAttributeAsTypedInOneRead) {
  EXPECT_EQ(ReadSourceAttribute(fake.platform, context, request), ReadOutcome::kValuesRead);

  EXPECT_EQ(fake.output.Text(), "");
  EXPECT_EQ(fake.client.Calls(), (std::vector<std::string>{
                                     "NWDSInitBuf(1, 3, 1)",
                                     "NWDSPutAttrName(1, 1, \"title\")",
                                     "NWDSRead(1, \"Tamsk\", 1, 0, 1, -1, 2)",
                                 }));
}

// A missing attribute has an outcome of its own, apart from kValuesRead, and the reading step
// prints nothing for it.
TEST_F(AttributeValueTransferTest, SourceWithoutTheAttributeIsAbsentWithoutALine) {
  std::strcpy(request.attributeName, "Telephone Number");

  EXPECT_EQ(ReadSourceAttribute(fake.platform, context, request), ReadOutcome::kAttributeAbsent);

  EXPECT_EQ(fake.output.Text(), "");
}

// The clear runs here without a read before it, so it has only the typed name to go by, and
// "title" still removes the stored "Title". One change without a value is enough, however many
// values the attribute has.
TEST_F(AttributeValueTransferTest, ClearRemovesTheAttributeAsTypedWithOneModifyCall) {
  EXPECT_EQ(ClearDestinationAttribute(fake.platform, context, request), 0);

  EXPECT_EQ(fake.output.Text(), "");
  EXPECT_EQ(fake.client.Calls(), (std::vector<std::string>{
                                     "NWDSInitBuf(1, 9, 3)",
                                     "NWDSPutChange(1, 3, 6, \"title\")",
                                     "NWDSModifyObject(1, \"Velder\", -1, 0, 3)",
                                 }));
  EXPECT_EQ(DestinationValues(), std::vector<std::string>{});
}

// The change buffer is not made ready again between values, so "a" is sent three times and "bb"
// twice. The destination nevertheless ends with each value once, in the order of the source.
TEST_F(AttributeValueTransferTest, ThreeValuesGoOutInThreeModifyCallsOfAGrowingChangeList) {
  ASSERT_NO_FATAL_FAILURE(ReadAndClear());

  EXPECT_EQ(Copy(), 0);

  EXPECT_EQ(fake.output.Text(), "");
  // Each call carries the adds of every value so far, under the name as the reply spells
  // it; the clear's change is not among them.
  EXPECT_EQ(ChangesAfterClear(), (std::vector<std::vector<BufferedChange>>{
                                     {Add("Title", "a")},
                                     {Add("Title", "a"), Add("Title", "bb")},
                                     {Add("Title", "a"), Add("Title", "bb"), Add("Title", "ccc")},
                                 }));
  EXPECT_EQ(DestinationValues(), (std::vector<std::string>{"a", "bb", "ccc"}));
  // After the copy, the request holds the reply's spelling in place of the typed one.
  EXPECT_STREQ(request.attributeName, "Title");
}

// Follows the whole order of calls after the read: 8 to take three values, 7 for the fit check, 3
// for the clear, 1 to make the buffer ready again and 9 for the copy, 28 in all. The values have
// to leave the reply first, so that a value that cannot be read or does not fit stops the run
// while the destination is still whole.
TEST_F(AttributeValueTransferTest, ValuesComeOutOfTheReplyAndIntoTheChangeBufferBeforeTheClear) {
  ASSERT_EQ(ReadSourceAttribute(fake.platform, context, request), ReadOutcome::kValuesRead);
  fake.log.Clear();

  ASSERT_NO_FATAL_FAILURE({
    ASSERT_EQ(TakeSourceValues(fake.platform, context, request, heap, values), 0);
    ASSERT_EQ(CheckChangesFit(fake.platform, context, request, values), 0);
    ASSERT_EQ(ClearDestinationAttribute(fake.platform, context, request), 0);
  });
  EXPECT_EQ(Copy(), 0);

  std::vector<std::string> expected = {"NWDSGetAttrCount(1, 2)", "NWDSGetAttrName(1, 2)"};
  for (int i = 0; i < 3; ++i) {
    // The size comes right before its value, since the block that receives the value is allocated
    // from it.
    expected.insert(expected.end(), {"NWDSComputeAttrValSize(1, 2, 3)", "NWDSGetAttrVal(1, 2, 3)"});
  }
  // The fit check: the change list of the last modify, whole, before anything changes.
  expected.push_back("NWDSInitBuf(1, 9, 3)");
  for (const char* value : {"a", "bb", "ccc"}) {
    expected.insert(expected.end(), {"NWDSPutChange(1, 3, 5, \"Title\")",
                                     "NWDSPutAttrVal(1, 3, 3, \"" + std::string(value) + "\")"});
  }
  // The clear, under the name as typed.
  expected.insert(expected.end(), {"NWDSInitBuf(1, 9, 3)", "NWDSPutChange(1, 3, 6, \"title\")",
                                   "NWDSModifyObject(1, \"Velder\", -1, 0, 3)"});
  // The change buffer made ready again: the clear's change must not be sent twice.
  expected.push_back("NWDSInitBuf(1, 9, 3)");
  // Unlike in the fit check, each value's two puts are followed at once by a modify, which is what
  // makes the list grow from call to call.
  for (const char* value : {"a", "bb", "ccc"}) {
    expected.insert(expected.end(), {
                                        "NWDSPutChange(1, 3, 5, \"Title\")",
                                        "NWDSPutAttrVal(1, 3, 3, \"" + std::string(value) + "\")",
                                        "NWDSModifyObject(1, \"Velder\", -1, 0, 3)",
                                    });
  }
  EXPECT_EQ(fake.client.Calls(), expected);
}

TEST_F(AttributeValueTransferTest, EachValueIsReadIntoABlockOfItsOwnSize) {
  // A longer value after a shorter one: a block sized for the first would be too small
  // for the second (the fake copies exactly the value's size, which the sanitizer build
  // checks).
  fake.client.SetAttribute("Tamsk", "Title", kStringSyntax, {"x", "a much longer value", "yy", ""});
  ASSERT_NO_FATAL_FAILURE(ReadAndClear());

  EXPECT_EQ(Copy(), 0);

  // Each size is the text's length plus its terminating zero: "x" takes 2, the 19 characters of "a
  // much longer value" take 20, "yy" takes 3 and the empty value 1. The empty value is copied like
  // the others, not dropped.
  EXPECT_EQ(heap.Sizes(), (std::vector<std::size_t>{2, 20, 3, 1}));
  EXPECT_EQ(DestinationValues(), (std::vector<std::string>{"x", "a much longer value", "yy", ""}));
}

// An attribute that is present but reports no values is not treated as absent: the read still
// yields kValuesRead and the clear still runs. The destination loses "old" and gets nothing in its
// place.
TEST_F(AttributeValueTransferTest, ValueCountOfZeroAddsNothingAndSucceeds) {
  fake.client.ReportValueCount(0);
  ASSERT_NO_FATAL_FAILURE(ReadAndClear());

  EXPECT_EQ(Copy(), 0);

  EXPECT_EQ(fake.output.Text(), "");
  EXPECT_EQ(fake.client.CallCount("NWDSComputeAttrValSize"), 0);
  EXPECT_EQ(ChangesAfterClear(), (std::vector<std::vector<BufferedChange>>{}));
  EXPECT_EQ(DestinationValues(), std::vector<std::string>{});
  EXPECT_STREQ(request.attributeName, "Title");
}

// A reply that arrives without an error code but cannot be used. `arrange` scripts the client
// before the read, and `attributeNameCalls` shows how far the run came: a count of zero ends it
// before the name is asked for, while a syntax id of zero is seen only after that call.
struct SilentCase {
  const char* label;
  std::function<void(fakes::ScriptedClient&)> arrange;
  int attributeNameCalls;
};

// GoogleTest finds this function by argument type and prints the label with a failure, where it
// would otherwise dump the bytes of the struct.
void PrintTo(const SilentCase& c, std::ostream* out) { *out << c.label; }

class SilentFailureTest : public AttributeValueTransferTest,
                          public ::testing::WithParamInterface<SilentCase> {};

// With no line to tell the cause, the call counts stand in for it: no value was sized and no
// modify was sent, which is why "old" is still there.
TEST_P(SilentFailureTest, EndsWithFailureWithoutALineBeforeTheClear) {
  GetParam().arrange(fake.client);

  EXPECT_EQ(ReadAndTake(), 1);

  EXPECT_EQ(fake.output.Text(), "");
  EXPECT_EQ(fake.client.CallCount("NWDSGetAttrName"), GetParam().attributeNameCalls);
  EXPECT_EQ(fake.client.CallCount("NWDSComputeAttrValSize"), 0);
  EXPECT_EQ(fake.client.CallCount("NWDSModifyObject"), 0);
  EXPECT_EQ(DestinationValues(), std::vector<std::string>{"old"});
}

// The label becomes the end of the test's name, so labels must be unique within the suite and
// consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, SilentFailureTest,
    ::testing::Values(SilentCase{"attribute_count_zero",
                                 [](fakes::ScriptedClient& c) { c.ReportAttrCount(0); }, 0},
                      SilentCase{"syntax_id_zero",
                                 [](fakes::ScriptedClient& c) { c.ReportSyntaxId(0); }, 1}),
    [](const ::testing::TestParamInfo<SilentCase>& info) { return std::string(info.param.label); });

// The second allocation fails, the one for "bb", which needs 3 bytes with its terminating zero.
// The first value has been read by then, hence one NWDSGetAttrVal, and the line names the source
// because its value was being taken.
TEST_F(AttributeValueTransferTest, ValueBlockThatCannotBeAllocatedEndsTheRunBeforeTheClear) {
  heap.RunOutAt(2);

  EXPECT_EQ(ReadAndTake(), 1);

  EXPECT_EQ(fake.output.Text(), "Error! Tamsk -value of 3 bytes could not be allocated.\n");
  EXPECT_EQ(fake.client.CallCount("NWDSGetAttrVal"), 1);
  EXPECT_EQ(fake.client.CallCount("NWDSModifyObject"), 0);
  EXPECT_EQ(DestinationValues(), (std::vector<std::string>{"old"}));
}

// --- A stream attribute.

class StreamAttributeTest : public AttributeValueTransferTest {
 protected:
  // The base SetUp comes first, as it adds the objects that these attributes belong to. The source
  // has two values but a single stream, so that a copy made for each value shows as two writes.
  // The destination's old stream is 26 bytes against 13 new ones, so text left over from it would
  // show.
  void SetUp() override {
    AttributeValueTransferTest::SetUp();
    fake.client.SetAttribute("Tamsk", "Login Script", directory::kSyntaxStream, {"v1", "v2"});
    fake.client.SetStream("Tamsk", "Login Script", "Text line 1\r\n");
    fake.client.SetStream("Velder", "Login Script", "a much longer old script\r\n");
    std::strcpy(request.attributeName, "login script");
  }

  // The modify calls, stream openings and writes, in the order they came.
  std::vector<std::string> Steps() const {
    // Keeps only the calls that change the destination or open a stream; buffer preparation and
    // reads would hide the order that matters.
    std::vector<std::string> steps;
    for (const fakes::Call& call : fake.log.Calls()) {
      if (call.name == "NWDSModifyObject" || call.name == "NWDSOpenStream" ||
          call.name == "ChangeSize" || call.name == "Write") {
        steps.push_back(call.Text());
      }
    }
    return steps;
  }
};

// The source's stream is read once, whole, before the clear; each value's add is then
// followed by a write of the whole stream to the destination's.
TEST_F(StreamAttributeTest, EachValueIsFollowedByACopyOfTheWholeStream) {
  ASSERT_NO_FATAL_FAILURE(ReadAndClear());

  EXPECT_EQ(Copy(), 0);

  // The size is set to 0 before each write, since writing 13 bytes over 26 would leave the tail of
  // the old script behind. The source is opened once, with mode 1, and the destination once for
  // each of the two values, with mode 2.
  EXPECT_EQ(fake.output.Text(), "");
  EXPECT_EQ(fake.client.Stream("Velder", "Login Script"), "Text line 1\r\n");
  EXPECT_EQ(Steps(), (std::vector<std::string>{
                         "NWDSOpenStream(1, \"Tamsk\", \"Login Script\", 1)",
                         "NWDSModifyObject(1, \"Velder\", -1, 0, 3)",  // the clear
                         "NWDSModifyObject(1, \"Velder\", -1, 0, 3)",
                         "NWDSOpenStream(1, \"Velder\", \"Login Script\", 2)",
                         "ChangeSize(4, 0)",
                         "Write(4, 13)",
                         "NWDSModifyObject(1, \"Velder\", -1, 0, 3)",
                         // The second write opens a new handle and descriptor.
                         "NWDSOpenStream(1, \"Velder\", \"Login Script\", 2)",
                         "ChangeSize(5, 0)",
                         "Write(5, 13)",
                     }));
}

// Reading and clearing change no file size, so the first ChangeSize is the one after the add of
// "v1". That add has already been sent and stays, "v2" is never sent, and the old stream survives
// because the failure comes before the write.
TEST_F(StreamAttributeTest, FailedStreamCopyEndsTheLoopWithTheValuesSoFar) {
  fake.descriptors.faults.FailCall("ChangeSize", 1, -1);
  ASSERT_NO_FATAL_FAILURE(ReadAndClear());

  EXPECT_EQ(Copy(), 1);

  EXPECT_EQ(fake.output.Text(), "Error! Velder -_chsize returned -1.\n");
  EXPECT_EQ(fake.client.Values("Velder", "Login Script"), (std::vector<std::string>{"v1"}));
  EXPECT_EQ(fake.client.Stream("Velder", "Login Script"), "a much longer old script\r\n");
}

// --- The failure table of the transfer, run through the whole run so that what the
// destination holds afterwards and what was released can be seen.

struct TransferFailureCase {
  // `nth` counts the calls of that name over the whole run, starting at 1, so a call added to an
  // early step shifts the numbers of later cases. For three values, NWDSInitBuf serves the read,
  // fit check, clear and copy in turn; NWDSPutChange is 1 to 3 in the fit check, 4 in the clear
  // and 5 to 7 in the copy; NWDSPutAttrVal is 1 to 3 and 4 to 6; NWDSModifyObject is 1 for the
  // clear and 2 to 4 for the copy.
  const char* label;
  const char* call;
  int nth;
  int code;
  std::string output;
  std::vector<std::string> destinationAfter;
  // Includes the modify that failed: a refused clear counts 1 although it changed nothing.
  int modifyCalls;
};

void PrintTo(const TransferFailureCase& c, std::ostream* out) { *out << c.label; }

class TransferFailureTest : public ::testing::TestWithParam<TransferFailureCase> {};

// Builds its own platform instead of using the fixture, because RunSync opens the context and
// makes the buffers itself. That lets the last two checks show that both are released, whichever
// step failed.
TEST_P(TransferFailureTest, NamesTheRightObjectAndKeepsWhatWasWritten) {
  const TransferFailureCase& c = GetParam();
  FakePlatform fake;
  fake.client.AddObject("Tamsk", "User", "CN=Tamsk.O=Org");
  fake.client.AddObject("Velder", "User", "CN=Velder.O=Org");
  fake.client.SetAttribute("Tamsk", "Title", kStringSyntax, {"a", "bb", "ccc"});
  fake.client.SetAttribute("Velder", "Title", kStringSyntax, {"old1", "old2"});
  fake.client.faults.FailCall(c.call, c.nth, c.code);
  sync::SyncRequest request;
  std::strcpy(request.sourceName, "Tamsk");
  std::strcpy(request.destinationName, "Velder");
  std::strcpy(request.attributeName, "title");

  EXPECT_EQ(sync::RunSync(fake.platform, request), 1);

  EXPECT_EQ(fake.output.Text(), c.output);
  EXPECT_EQ(fake.client.Values("Velder", "Title"), c.destinationAfter);
  EXPECT_EQ(fake.client.CallCount("NWDSModifyObject"), c.modifyCalls);
  EXPECT_EQ(fake.client.HeldBuffers(), std::vector<directory::BufferHandle>{});
  EXPECT_EQ(fake.client.OpenContexts(), std::vector<directory::ContextHandle>{});
}

// The destination before the clear and right after it. A failure up to and including the clear's
// modify must leave the first; a later one leaves the second plus the values whose modify went
// through.
const std::vector<std::string> kUnchanged = {"old1", "old2"};
const std::vector<std::string> kCleared;

// The cases follow the order of a run. In "value_2_put", the fifth NWDSPutAttrVal comes after
// three in the fit check and one for "a"; the clear and the modify for "a" have gone out, so the
// destination holds {"a"} after 2 modify calls. The object in the line is the one the failing step
// works on, except where a comment below says otherwise.
INSTANTIATE_TEST_SUITE_P(
    Cases, TransferFailureTest,
    ::testing::Values(
        TransferFailureCase{"request_buffer_init", "NWDSInitBuf", 1, -709,
                            "Error! Tamsk -NWDSInitBuf returned -709.\n", kUnchanged, 0},
        TransferFailureCase{"attribute_name_put", "NWDSPutAttrName", 1, -711,
                            "Error! Tamsk -NWDSPutAttrName returned -711.\n", kUnchanged, 0},
        TransferFailureCase{"read", "NWDSRead", 1, -601, "Error! Tamsk -NWDSRead returned -601.\n",
                            kUnchanged, 0},
        TransferFailureCase{"attribute_count", "NWDSGetAttrCount", 1, -712,
                            "Error! Tamsk -NWDSGetAttrCount returned -712.\n", kUnchanged, 0},
        TransferFailureCase{"attribute_name_and_syntax", "NWDSGetAttrName", 1, -712,
                            "Error! Tamsk -NWDSGetAttrName returned -712.\n", kUnchanged, 0},
        TransferFailureCase{"size_of_value_1", "NWDSComputeAttrValSize", 1, -713,
                            "Error! Tamsk -NWDSComputeAttrValSize returned -713.\n", kUnchanged, 0},
        TransferFailureCase{"size_of_value_2", "NWDSComputeAttrValSize", 2, -713,
                            "Error! Tamsk -NWDSComputeAttrValSize returned -713.\n", kUnchanged, 0},
        TransferFailureCase{"reading_value_2", "NWDSGetAttrVal", 2, -716,
                            "Error! Tamsk -NWDSGetAttrVal returned -716.\n", kUnchanged, 0},
        // The fit check fills the change buffer before the clear with the destination's
        // changes; it names the destination, as the clear's own initialisation does.
        TransferFailureCase{"fit_check_buffer_init", "NWDSInitBuf", 2, -708,
                            "Error! Velder -NWDSInitBuf returned -708.\n", kUnchanged, 0},
        // Values that, with their add changes, do not all go into one change buffer: the
        // run stops before the clear with the line of the put that refused.
        TransferFailureCase{"add_change_of_value_3_does_not_fit", "NWDSPutChange", 3, -711,
                            "Error! Velder -NWDSPutChange returned -711.\n", kUnchanged, 0},
        TransferFailureCase{"value_3_does_not_fit", "NWDSPutAttrVal", 3, -711,
                            "Error! Velder -NWDSPutAttrVal returned -711.\n", kUnchanged, 0},
        TransferFailureCase{"value_1_does_not_fit", "NWDSPutAttrVal", 1, -711,
                            "Error! Velder -NWDSPutAttrVal returned -711.\n", kUnchanged, 0},
        TransferFailureCase{"fit_check_put_refused", "NWDSPutAttrVal", 2, -715,
                            "Error! Velder -NWDSPutAttrVal returned -715.\n", kUnchanged, 0},
        TransferFailureCase{"clear_buffer_init", "NWDSInitBuf", 3, -708,
                            "Error! Velder -NWDSInitBuf returned -708.\n", kUnchanged, 0},
        TransferFailureCase{"clear_change_put", "NWDSPutChange", 4, -711,
                            "Error! Velder -NWDSPutChange returned -711.\n", kUnchanged, 0},
        TransferFailureCase{"clear_modify", "NWDSModifyObject", 1, -672,
                            "Error! Velder -NWDSModifyObject returned -672.\n", kUnchanged, 1},
        // The change buffer made ready for the copy after the clear names the source.
        TransferFailureCase{"copy_change_buffer_init", "NWDSInitBuf", 4, -709,
                            "Error! Tamsk -NWDSInitBuf returned -709.\n", kCleared, 1},
        // Puts of the copy: three of each came before, in the fit check (and one change
        // in the clear).
        TransferFailureCase{"add_change_of_value_2",
                            "NWDSPutChange",
                            6,
                            -711,
                            "Error! Velder -NWDSPutChange returned -711.\n",
                            {"a"},
                            2},
        TransferFailureCase{"value_2_put",
                            "NWDSPutAttrVal",
                            5,
                            -711,
                            "Error! Velder -NWDSPutAttrVal returned -711.\n",
                            {"a"},
                            2},
        TransferFailureCase{"modify_of_value_2",
                            "NWDSModifyObject",
                            3,
                            -672,
                            "Error! Velder -NWDSModifyObject returned -672.\n",
                            {"a"},
                            3},
        TransferFailureCase{"modify_of_value_3",
                            "NWDSModifyObject",
                            4,
                            -672,
                            "Error! Velder -NWDSModifyObject returned -672.\n",
                            {"a", "bb"},
                            4}),
    [](const ::testing::TestParamInfo<TransferFailureCase>& info) {
      // These labels also become test names, under the same rules as those of the silent cases.
      return std::string(info.param.label);
    });

}  // namespace
}  // namespace dsvalcpy::sync
