/*
 * Drives the two halves of a stream copy, reading the source and writing the destination, against
 * a fake platform and a heap that records its blocks. The fixture's Copy joins them and stops when
 * the read fails, so the destination is opened only after the whole source is in memory. Each test
 * sets contents or plants faults first, calls Copy once, then compares the printed line, the
 * destination's stream and the logged calls. The tables cover contents, repeated openings,
 * failures at each step and transfers that move only part of the bytes.
 */
#include "sync/stream_copy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/fakes/fake_platform.h"
#include "tests/sync/recording_heap.h"

namespace dsvalcpy::sync {
namespace {

using fakes::FakePlatform;

// An array and not a pointer, so that sizeof counts the 12 characters and the terminator. That
// makes 13, by chance also the length of the source script.
constexpr char kAttribute[] = "Login Script";
const std::string kSourceScript = "Text line 1\r\n";  // 13 bytes
// At 32 bytes it is longer than the source script, so a destination that was not cut first would
// keep a visible tail of it.
const std::string kOldScript = "The destination's own old line\r\n";

// Builds a script of results for successive calls. Once the script is used up, calls work again:
// Repeat(-602, 89) lets the 90th opening succeed.
std::vector<std::int64_t> Repeat(std::int64_t code, int times) {
  return std::vector<std::int64_t>(static_cast<std::size_t>(times), code);
}

// Takes the first list by value and appends to that copy, so the caller's list stays as it was.
std::vector<std::int64_t> Then(std::vector<std::int64_t> first,
                               const std::vector<std::int64_t>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

class StreamCopyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first context handle is 1, which is why the expected openings start with that number. A
    // failed ASSERT in SetUp also keeps the test body from running without a context.
    ASSERT_EQ(fake.client.NWDSCreateContextHandle(context), 0);
    fake.client.AddObject("Tamsk", "User");
    fake.client.AddObject("Velder", "User");
    fake.client.SetStream("Tamsk", kAttribute, kSourceScript);
    fake.client.SetStream("Velder", kAttribute, kOldScript);
    // Last, so that creating the context does not appear in the logs; they are compared whole,
    // from the first call of the copy.
    fake.log.Clear();
  }

  // The source's stream read whole, then the destination's written, as the run makes them
  // (its clear and add come in between).
  int Copy() {
    SourceStream stream;
    // The destination's name goes into the read as well: if the copy of the attribute name cannot
    // be allocated, the printed line names Velder, not Tamsk.
    if (ReadSourceStream(fake.platform, context, "Tamsk", "Velder", kAttribute, heap, stream) !=
        0) {
      return 1;
    }
    // No attribute name is passed here. The name travels in the stream object that the read
    // filled, together with the content, so both halves must be given the same one.
    return WriteDestinationStream(fake.platform, context, "Velder", stream);
  }

  std::string DestinationStream() const {
    // The substitute text keeps a stream that does not exist apart from one that is empty, which
    // several cases expect.
    return fake.client.Stream("Velder", kAttribute).value_or("<none>");
  }

  // Stream openings of one mode (1 read, 2 write).
  int Opens(const char* mode) const {
    int count = 0;
    for (const fakes::Call& call : fake.client.CallsNamed("NWDSOpenStream")) {
      // The mode is the fourth argument, compared as logged text, hence "1" and "2" as strings at
      // the callers.
      if (call.args.at(3) == mode) ++count;
    }
    return count;
  }

  // Each entry carries the descriptor's number, so a list of Close(4) shows both that the
  // destination was closed and that the source was not.
  std::vector<std::string> Closes() const {
    std::vector<std::string> closes;
    for (const fakes::Call& call : fake.log.Named("Close")) closes.push_back(call.Text());
    return closes;
  }

  // Must stay above the heap: members are built in the order of their declaration, and the heap is
  // built from this object's pages.
  FakePlatform fake;
  RecordingHeap heap{fake.pages};
  directory::ContextHandle context = 0;
};

// Handles are numbered from 1000 and descriptors from 3, so in the expected calls 1000 and 3 are
// the source, 1001 and 4 the destination. Comparing the whole log also fixes the order: the
// source's last read comes before the destination's opening.
TEST_F(StreamCopyTest, ReadsTheWholeSourceBeforeTheDestinationIsOpenedCutAndWritten) {
  EXPECT_EQ(Copy(), 0);

  EXPECT_EQ(fake.output.Text(), "");
  EXPECT_EQ(DestinationStream(), kSourceScript);
  // Flags 0 and read-write-with-truncate: both descriptors in binary mode. The source
  // descriptor is never closed, nor the destination's after a write that worked.
  EXPECT_EQ(fake.log.Texts(), (std::vector<std::string>{
                                  "NWDSOpenStream(1, \"Tamsk\", \"Login Script\", 1)",
                                  "OpenOsfHandle(1000, 0x0)",
                                  "FileLength(3)",
                                  "Read(3, 13)",
                                  "NWDSOpenStream(1, \"Velder\", \"Login Script\", 2)",
                                  "OpenOsfHandle(1001, 0x202)",
                                  "ChangeSize(4, 0)",
                                  "Write(4, 13)",
                              }));
  // The attribute-name copy with its terminator, then the content block of the stream's
  // length.
  EXPECT_EQ(heap.Sizes(), (std::vector<std::size_t>{sizeof kAttribute, kSourceScript.size()}));
}

struct ContentCase {
  const char* label;
  std::string source;
  std::string destination;
};

void PrintTo(const ContentCase& c, std::ostream* out) { *out << c.label; }

class StreamContentTest : public StreamCopyTest,
                          public ::testing::WithParamInterface<ContentCase> {};

TEST_P(StreamContentTest, DestinationEndsByteForByteEqualToTheSource) {
  const ContentCase& c = GetParam();
  // Replaces the contents that SetUp stored, for both objects.
  fake.client.SetStream("Tamsk", kAttribute, c.source);
  fake.client.SetStream("Velder", kAttribute, c.destination);

  EXPECT_EQ(Copy(), 0);

  EXPECT_EQ(fake.output.Text(), "");
  EXPECT_EQ(DestinationStream(), c.source);
  EXPECT_EQ(fake.client.Stream("Tamsk", kAttribute), c.source);
}

// The string with zero bytes needs its length of 6, or it would end after the first letter. A
// destination of 300 bytes against a source of 5 shows that the old content is cut off and not
// just overwritten.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamContentTest,
    ::testing::Values(
        ContentCase{"line_ends_and_end_of_file_bytes",
                    std::string("A line with \"quotes\"\r\n\tindented one\nend\r\n\x1A\x1A\r\r\n"),
                    "x"},
        ContentCase{"nul_bytes", std::string("a\0b\0\0c", 6), "old"},
        ContentCase{"destination_longer_than_source", "short", std::string(300, 'L')},
        ContentCase{"every_byte_value",
                    [] {
                      std::string all;
                      for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
                      // Twice over, so 512 bytes: each value also occurs away from the start, and
                      // bytes from 128 up are covered whatever the sign of char.
                      return all + all;
                    }(),
                    ""}),
    [](const ::testing::TestParamInfo<ContentCase>& info) {
      return std::string(info.param.label);
    });

TEST_F(StreamCopyTest, EmptySourceAllocatesAndReadsNothingAndLeavesTheDestinationEmpty) {
  fake.client.SetStream("Tamsk", kAttribute, "");

  EXPECT_EQ(Copy(), 0);

  EXPECT_EQ(fake.output.Text(), "");
  EXPECT_EQ(DestinationStream(), "");
  // With a length of 0 there is no Read and no Write. The destination is still opened and cut, and
  // that cut is the whole copy here.
  EXPECT_EQ(fake.descriptors.Calls(), (std::vector<std::string>{
                                          "OpenOsfHandle(1000, 0x0)",
                                          "FileLength(3)",
                                          "OpenOsfHandle(1001, 0x202)",
                                          "ChangeSize(4, 0)",
                                      }));
  EXPECT_EQ(heap.Sizes(), (std::vector<std::size_t>{sizeof kAttribute}));
}

// --- The two runs of attempts.

struct OpenCase {
  const char* label;
  int firstCall;  // 1 scripts from the source open on, 2 from the destination open on
  // Codes returned by successive openings, beginning with the one firstCall names; openings after
  // the last code succeed.
  std::vector<std::int64_t> results;
  int sourceOpens;
  int destinationOpens;
  int waits;  // of 2 seconds each
  // An empty text stands for success; the test takes the expected status and destination from it.
  std::string output;
};

void PrintTo(const OpenCase& c, std::ostream* out) { *out << c.label; }

class StreamOpenTest : public StreamCopyTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(StreamOpenTest, RetriesAndWaitsAsEachOpenDoes) {
  const OpenCase& c = GetParam();
  // With firstCall 2 the source's opening, call 1, works at once, and the codes fall on the
  // destination's openings from call 2 on.
  fake.client.faults.Results("NWDSOpenStream", c.results, c.firstCall);

  const int status = Copy();

  EXPECT_EQ(fake.output.Text(), c.output);
  EXPECT_EQ(Opens("1"), c.sourceOpens);
  EXPECT_EQ(Opens("2"), c.destinationOpens);
  EXPECT_EQ(fake.clock.Now(), c.waits * 2000);
  if (c.output.empty()) {
    EXPECT_EQ(status, 0);
    EXPECT_EQ(DestinationStream(), kSourceScript);
  } else {
    EXPECT_EQ(status, 1);
    EXPECT_EQ(DestinationStream(), kOldScript);
    // The attempt that gave up is the last thing that happened: no wait after it.
    ASSERT_FALSE(fake.log.Calls().empty());
    EXPECT_EQ(fake.log.Calls().back().name, "NWDSOpenStream");
  }
}

// The source is tried up to 90 times whatever the code, but a wait follows -602 alone. In
// waits_only_on_no_such_value the codes -602, -601, -602 and -650 take four attempts and two
// waits, and the fifth attempt opens the stream. After attempt 90 the run gives up without another
// wait, so 90 failures with -602 make 89 waits.
INSTANTIATE_TEST_SUITE_P(
    Source, StreamOpenTest,
    ::testing::Values(
        OpenCase{"no_such_value_89_times_then_open", 1, Repeat(-602, 89), 90, 1, 89, ""},
        OpenCase{"no_such_value_90_times", 1, Repeat(-602, 90), 90, 0, 89,
                 "Error! Tamsk -NWDSOpenStream returned -602.\n"},
        OpenCase{"no_such_object_throughout_without_a_wait", 1, Repeat(-601, 90), 90, 0, 0,
                 "Error! Tamsk -NWDSOpenStream returned -601.\n"},
        OpenCase{"other_code_throughout_without_a_wait", 1, Repeat(-650, 90), 90, 0, 0,
                 "Error! Tamsk -NWDSOpenStream returned -650.\n"},
        OpenCase{"other_codes_retried_at_once_then_open", 1, {-601, -650, -601}, 4, 1, 0, ""},
        OpenCase{"waits_only_on_no_such_value", 1, {-602, -601, -602, -650}, 5, 1, 2, ""},
        OpenCase{"last_attempt_reports_a_waiting_code_without_waiting", 1,
                 Then(Repeat(-601, 89), {-602}), 90, 0, 0,
                 "Error! Tamsk -NWDSOpenStream returned -602.\n"}),
    [](const ::testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.label); });

// The destination follows another rule: it waits after -601 as well as -602, and -650 ends it
// without another attempt. So -602, -601, -650 makes three openings and two waits. The limit of 90
// attempts is the same as for the source.
INSTANTIATE_TEST_SUITE_P(
    Destination, StreamOpenTest,
    ::testing::Values(
        OpenCase{"no_such_object_three_times_then_open", 2, {-601, -601, -601}, 1, 4, 3, ""},
        OpenCase{"no_such_value_89_times_then_open", 2, Repeat(-602, 89), 1, 90, 89, ""},
        OpenCase{"waiting_codes_mixed_then_open", 2, {-602, -601, -602}, 1, 4, 3, ""},
        OpenCase{"no_such_object_90_times", 2, Repeat(-601, 90), 1, 90, 89,
                 "Error! Velder -NWDSOpenStream returned -601.\n"},
        OpenCase{"other_code_fails_at_once",
                 2,
                 {-650},
                 1,
                 1,
                 0,
                 "Error! Velder -NWDSOpenStream returned -650.\n"},
        OpenCase{"other_code_after_waits_fails_at_once",
                 2,
                 {-602, -601, -650},
                 1,
                 3,
                 2,
                 "Error! Velder -NWDSOpenStream returned -650.\n"}),
    [](const ::testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.label); });

// --- Every other way the copy fails.

struct FailureCase {
  const char* label;
  // Gets the heap beside the platform, because refused blocks are planted there and failed calls
  // on the fake.
  std::function<void(FakePlatform&, RecordingHeap&)> arrange;
  std::string output;
  std::string destinationAfter;
  // Expected closings. The destination is closed only when a step fails after its descriptor
  // exists; the source's descriptor does not appear in any case.
  std::vector<std::string> closes;
  int destinationOpens;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.label; }

class StreamFailureTest : public StreamCopyTest,
                          public ::testing::WithParamInterface<FailureCase> {};

TEST_P(StreamFailureTest, PrintsOneLineAndLeavesTheDestinationAsFarAsItGot) {
  const FailureCase& c = GetParam();
  c.arrange(fake, heap);

  EXPECT_EQ(Copy(), 1);

  EXPECT_EQ(fake.output.Text(), c.output);
  EXPECT_EQ(DestinationStream(), c.destinationAfter);
  EXPECT_EQ(Closes(), c.closes);
  EXPECT_EQ(Opens("2"), c.destinationOpens);
  // None of these failures is waited on or tried again, so the clock does not move.
  EXPECT_EQ(fake.clock.Now(), 0);
}

const std::string kUntouched = kOldScript;
const std::vector<std::string> kNoClose;
const std::vector<std::string> kDestinationClosed = {"Close(4)"};

// RunOutAt counts blocks in the order of the copy: 1 is the attribute name, 2 the content.
// Occurrences work alike, so OpenOsfHandle 1 is the source's and 2 the destination's; when the
// latter fails there is no descriptor to close yet. A write that stores nothing is reported as -1,
// like one that fails, since repeating it could go on for ever.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamFailureTest,
    ::testing::Values(
        FailureCase{"attribute_name_copy_not_allocated",
                    [](FakePlatform&, RecordingHeap& heap) { heap.RunOutAt(1); },
                    "Error! Velder -attribute name could not be allocated.\n", kUntouched, kNoClose,
                    0},
        FailureCase{"source_handle_not_wrapped",
                    [](FakePlatform& fake, RecordingHeap&) {
                      fake.descriptors.faults.FailCall("OpenOsfHandle", 1, -1);
                    },
                    "Error! Tamsk -_open_osfhandle returned -1.\n", kUntouched, kNoClose, 0},
        FailureCase{"length_query_fails",
                    [](FakePlatform& fake, RecordingHeap&) {
                      fake.descriptors.faults.FailCall("FileLength", 1, -1);
                    },
                    "Error! Tamsk -read returned -1.\n", kUntouched, kNoClose, 0},
        FailureCase{"content_block_not_allocated",
                    [](FakePlatform&, RecordingHeap& heap) { heap.RunOutAt(2); },
                    "Error! Tamsk -stream of 13 bytes could not be allocated.\n", kUntouched,
                    kNoClose, 0},
        FailureCase{"read_fails",
                    [](FakePlatform& fake, RecordingHeap&) {
                      fake.descriptors.faults.FailCall("Read", 1, -1);
                    },
                    "Error! Tamsk -read returned -1.\n", kUntouched, kNoClose, 0},
        FailureCase{"read_fails_after_part_of_the_stream",
                    [](FakePlatform& fake, RecordingHeap&) {
                      // The first read brings 5 of the 13 bytes and the second fails. Those 5
                      // bytes are dropped, and the destination is not even opened.
                      fake.descriptors.ShortenReads(5);
                      fake.descriptors.faults.FailCall("Read", 2, -1);
                    },
                    "Error! Tamsk -read returned -1.\n", kUntouched, kNoClose, 0},
        // A stream that ends before its length is a failed read: the part that arrived
        // never reaches the destination.
        FailureCase{"stream_ends_before_any_byte",
                    [](FakePlatform& fake, RecordingHeap&) { fake.descriptors.ShortenReads(0); },
                    "Error! Tamsk -read returned -1.\n", kUntouched, kNoClose, 0},
        FailureCase{"stream_ends_before_its_length",
                    [](FakePlatform& fake, RecordingHeap&) {
                      // A length of 40 for a stream of 13 bytes: the bytes that exist arrive, then
                      // the read gets nothing more.
                      fake.descriptors.faults.FailCall("FileLength", 1, 40);
                    },
                    "Error! Tamsk -read returned -1.\n", kUntouched, kNoClose, 0},
        FailureCase{"destination_handle_not_wrapped",
                    [](FakePlatform& fake, RecordingHeap&) {
                      fake.descriptors.faults.FailCall("OpenOsfHandle", 2, -1);
                    },
                    "Error! Velder -_open_osfhandle returned -1.\n", kUntouched, kNoClose, 1},
        FailureCase{"truncation_fails",
                    [](FakePlatform& fake, RecordingHeap&) {
                      fake.descriptors.faults.FailCall("ChangeSize", 1, -1);
                    },
                    "Error! Velder -_chsize returned -1.\n", kUntouched, kDestinationClosed, 1},
        FailureCase{"truncation_gives_another_result",
                    [](FakePlatform& fake, RecordingHeap&) {
                      // Any result but 0 counts as a failure, not just -1, and the line gives the
                      // number as it came.
                      fake.descriptors.faults.FailCall("ChangeSize", 1, 7);
                    },
                    "Error! Velder -_chsize returned 7.\n", kUntouched, kDestinationClosed, 1},
        // From here on the destination has been cut: nothing is undone.
        FailureCase{"write_fails",
                    [](FakePlatform& fake, RecordingHeap&) {
                      fake.descriptors.faults.FailCall("Write", 1, -1);
                    },
                    "Error! Velder -write returned -1.\n", "", kDestinationClosed, 1},
        FailureCase{"write_stores_nothing",
                    [](FakePlatform& fake, RecordingHeap&) { fake.descriptors.ShortenWrites(0); },
                    "Error! Velder -write returned -1.\n", "", kDestinationClosed, 1},
        FailureCase{"write_fails_after_part_of_the_stream",
                    [](FakePlatform& fake, RecordingHeap&) {
                      // The first write stores 4 bytes, "Text", and the second fails, so those 4
                      // bytes are what the destination is left with.
                      fake.descriptors.ShortenWrites(4);
                      fake.descriptors.faults.FailCall("Write", 2, -1);
                    },
                    "Error! Velder -write returned -1.\n", "Text", kDestinationClosed, 1}),
    [](const ::testing::TestParamInfo<FailureCase>& info) {
      return std::string(info.param.label);
    });

// --- Reads and writes that move only part of what they are asked for.

struct ShortTransferCase {
  const char* label;
  // The most one call moves, whatever it was asked for; UINT32_MAX leaves the transfer whole.
  std::uint32_t readLimit;
  std::uint32_t writeLimit;
  std::vector<std::string> transfers;  // the Read and Write calls, in order
};

void PrintTo(const ShortTransferCase& c, std::ostream* out) { *out << c.label; }

class ShortTransferTest : public StreamCopyTest,
                          public ::testing::WithParamInterface<ShortTransferCase> {};

TEST_P(ShortTransferTest, GoesOnUntilEveryByteHasMoved) {
  const ShortTransferCase& c = GetParam();
  fake.descriptors.ShortenReads(c.readLimit);
  fake.descriptors.ShortenWrites(c.writeLimit);

  EXPECT_EQ(Copy(), 0);

  EXPECT_EQ(fake.output.Text(), "");
  EXPECT_EQ(DestinationStream(), kSourceScript);
  std::vector<std::string> transfers;
  // Reads and writes go into one list, so the comparison also shows that the last read comes
  // before the first write.
  for (const fakes::Call& call : fake.log.Calls()) {
    if (call.name == "Read" || call.name == "Write") transfers.push_back(call.Text());
  }
  EXPECT_EQ(transfers, c.transfers);
}

// The logged number is what the call asks for, not what it moves. With reads of at most 5 bytes
// the requests are 13, 8 and 3; with writes of at most 6 they are 13, 7 and 1. Each request is for
// all that is left.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShortTransferTest,
    ::testing::Values(
        ShortTransferCase{"short_reads",
                          5,
                          UINT32_MAX,
                          {"Read(3, 13)", "Read(3, 8)", "Read(3, 3)", "Write(4, 13)"}},
        ShortTransferCase{"short_writes",
                          UINT32_MAX,
                          6,
                          {"Read(3, 13)", "Write(4, 13)", "Write(4, 7)", "Write(4, 1)"}},
        ShortTransferCase{"one_byte_at_a_time_both_ways", 1, 1,
                          [] {
                            std::vector<std::string> calls;
                            // One byte moves per call, so the requests count down from 13 to 1: 13
                            // reads, then 13 writes.
                            for (int left = 13; left > 0; --left) {
                              calls.push_back("Read(3, " + std::to_string(left) + ")");
                            }
                            for (int left = 13; left > 0; --left) {
                              calls.push_back("Write(4, " + std::to_string(left) + ")");
                            }
                            return calls;
                          }()}),
    [](const ::testing::TestParamInfo<ShortTransferCase>& info) {
      return std::string(info.param.label);
    });

}  // namespace
}  // namespace dsvalcpy::sync
