/*
 * Runs whole synchronisations of one attribute against a fake platform and checks what each leaves
 * behind: the printed text, the status, the destination's values or stream, and the order of the
 * releases. Each table-driven test first sets up its objects, then lets the case's arrange
 * function plant a fault or change the data, and only then calls RunSync. The tables cover plain
 * values, two names that lead to one object, stream attributes, and source streams that cannot be
 * read. Together they pin down that whatever can be found out before the destination is cleared is
 * found out before it.
 */
#include "sync/run_sync.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/fakes/fake_platform.h"

namespace dsvalcpy::sync {
namespace {

using fakes::FakePlatform;

constexpr std::uint32_t kStringSyntax = 3;

// The characters are copied into the request, so the caller's strings are not needed once this
// returns.
SyncRequest Request(const char* source, const char* destination, const char* attribute) {
  SyncRequest request;
  std::strcpy(request.sourceName, source);
  std::strcpy(request.destinationName, destination);
  std::strcpy(request.attributeName, attribute);
  return request;
}

// The releases of the run, in the order they came.
std::vector<std::string> Releases(const FakePlatform& fake) {
  std::vector<std::string> releases;
  for (const fakes::Call& call : fake.log.Calls()) {
    // Just these three calls count; the rest of the log is passed over, so the expected list does
    // not depend on how much work the run did in between.
    if (call.name == "NWDSReleaseBuf" || call.name == "NWDSReleaseContext" ||
        call.name == "NWReleaseUnicodeTables") {
      releases.push_back(call.Text());
    }
  }
  return releases;
}

// What a run gives back once it holds all three buffers, the context and the Unicode tables:
// buffers first, the context they were used with next, the tables last. Runs that fail while still
// collecting these, or that release a buffer early, spell out their own list.
const std::vector<std::string> kWholeContext = {
    "NWDSReleaseBuf(1)",     "NWDSReleaseBuf(2)",        "NWDSReleaseBuf(3)",
    "NWDSReleaseContext(1)", "NWReleaseUnicodeTables()",
};

// Tamsk and Velder are two users; Tamsk's title is to be copied, typed in another case
// than the directory spells it.
void AddObjects(FakePlatform& fake) {
  fake.client.AddObject("Tamsk", "User", "CN=Tamsk.OU=Sales.O=Org");
  fake.client.AddObject("Velder", "User", "CN=Velder.OU=Sales.O=Org");
  // Set as "Title" while the test asks for "title", so the spelling in the success line shows
  // whether it came from the directory or from the request.
  fake.client.SetAttribute("Tamsk", "Title", kStringSyntax, {"Clerk", "Scribe"});
  fake.client.SetAttribute("Velder", "Title", kStringSyntax, {"Old"});
}

struct OutcomeCase {
  const char* label;
  // Runs after the two objects exist, so it can replace their data as well as plant a fault.
  std::function<void(FakePlatform&)> arrange;
  std::string output;
  std::vector<std::string> releases;
  // Velder's Title values after the run; still "Old" as long as the clear did not happen.
  std::vector<std::string> destinationAfter;
  // Attempts, failed ones included. The clear is one call and each value copied is one more, so
  // two values make 3.
  int modifyCalls;
  int status;
};

// GoogleTest picks this overload up by argument-dependent lookup and prints the label in its
// messages instead of the bytes of the struct.
void PrintTo(const OutcomeCase& c, std::ostream* out) { *out << c.label; }

class RunSyncOutcomeTest : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(RunSyncOutcomeTest, PrintsReleasesAndEndsAsItsOutcomeSays) {
  const OutcomeCase& c = GetParam();
  FakePlatform fake;
  AddObjects(fake);
  // Has to follow AddObjects: a case that sets Title itself would otherwise be overwritten by the
  // default values.
  c.arrange(fake);
  SyncRequest request = Request("Tamsk", "Velder", "title");

  EXPECT_EQ(RunSync(fake.platform, request), c.status);

  EXPECT_EQ(fake.output.Text(), c.output);
  EXPECT_EQ(Releases(fake), c.releases);
  EXPECT_EQ(fake.client.Values("Velder", "Title"), c.destinationAfter);
  EXPECT_EQ(fake.client.CallCount("NWDSModifyObject"), c.modifyCalls);
  // Whatever the path, the output has been handed on in full.
  EXPECT_GE(fake.output.Flushes(), 1);
  EXPECT_FALSE(fake.output.WrittenAfterLastFlush());
  // The list of releases shows what was given back, not what is still out. These two ask the
  // client itself, so a buffer or context that a case's expected list forgot still fails the test.
  EXPECT_EQ(fake.client.HeldBuffers(), std::vector<directory::BufferHandle>{});
  EXPECT_EQ(fake.client.OpenContexts(), std::vector<directory::ContextHandle>{});
}

const std::vector<std::string> kOld = {"Old"};

// FailCall takes the call's name, which occurrence of it fails and the code returned, which the
// printed line repeats. A client that does not start prints it as 32 bits in hexadecimal: -601 is
// FFFFFDA7. In copy_fails_at_value_2, modify call 1 is the clear, call 2 adds Clerk and call 3,
// for Scribe, fails: Velder is left with Clerk alone, and Old is not put back. When the third
// buffer is not allocated, the two already held go back in reverse order, unlike in a complete
// run.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, RunSyncOutcomeTest,
    ::testing::Values(
        OutcomeCase{"client_not_started",
                    [](FakePlatform& fake) { fake.client.faults.FailCall("NWCallsInit", 1, -601); },
                    "\nNWCallsInit returned FFFFFDA7",
                    {},
                    kOld,
                    0,
                    1},
        OutcomeCase{
            "third_buffer_not_allocated",
            [](FakePlatform& fake) { fake.client.faults.FailCall("NWDSAllocBuf", 3, -711); },
            "Error! Tamsk -NWDSAllocBuf returned -711.\n",
            {"NWDSReleaseBuf(2)", "NWDSReleaseBuf(1)", "NWDSReleaseContext(1)",
             "NWReleaseUnicodeTables()"},
            kOld,
            0,
            1},
        OutcomeCase{
            "source_not_found",
            [](FakePlatform& fake) { fake.client.faults.FailCall("NWDSReadObjectInfo", 1, -601); },
            "Error! Tamsk -NWDSReadObjectInfo returned -601.\n", kWholeContext, kOld, 0, 1},
        OutcomeCase{"classes_differ",
                    [](FakePlatform& fake) {
                      // The explicit length of 6 keeps the zero byte in the raw class; converting
                      // the literal alone would stop after "Group". The expected line shows the
                      // name without that byte.
                      fake.client.SetRawBaseClass("Velder", std::string("Group\0", 6));
                    },
                    "Error! Object classes are different. Tamsk is class: 'User'.  Velder is "
                    "class: 'Group'.\n",
                    kWholeContext, kOld, 0, 1},
        OutcomeCase{"read_fails",
                    [](FakePlatform& fake) { fake.client.faults.FailCall("NWDSRead", 1, -634); },
                    "Error! Tamsk -NWDSRead returned -634.\n", kWholeContext, kOld, 0, 1},
        // More values than one reply carries: clearing the destination and copying the
        // first reply would lose values and still report success.
        OutcomeCase{"read_reply_incomplete",
                    [](FakePlatform& fake) { fake.client.ReportReadIterationHandle(7); },
                    "Error! Tamsk -NWDSRead returned -700.\n", kWholeContext, kOld, 0, 1},
        OutcomeCase{
            "clear_fails",
            [](FakePlatform& fake) { fake.client.faults.FailCall("NWDSModifyObject", 1, -611); },
            "Error! Velder -NWDSModifyObject returned -611.\n", kWholeContext, kOld, 1, 1},
        // A change buffer that failed to initialise has been released already and is
        // not released again.
        OutcomeCase{"change_buffer_init_fails",
                    [](FakePlatform& fake) { fake.client.faults.FailCall("NWDSInitBuf", 3, -709); },
                    "Error! Velder -NWDSInitBuf returned -709.\n",
                    {"NWDSReleaseBuf(3)", "NWDSReleaseBuf(1)", "NWDSReleaseBuf(2)",
                     "NWDSReleaseContext(1)", "NWReleaseUnicodeTables()"},
                    kOld,
                    0,
                    1},
        OutcomeCase{"source_lacks_the_attribute",
                    [](FakePlatform& fake) {
                      // An empty list takes the place of Clerk and Scribe. The run still succeeds:
                      // it clears Velder with its one modify call, adds nothing, and prints the
                      // name as typed, because no value came back with the directory's spelling.
                      fake.client.SetAttribute("Tamsk", "Title", kStringSyntax, {});
                    },
                    "Success! Synchronized: Tamsk \"title\" -> Velder\n",
                    kWholeContext,
                    {},
                    1,
                    0},
        OutcomeCase{
            "copy_fails_at_value_2",
            [](FakePlatform& fake) { fake.client.faults.FailCall("NWDSModifyObject", 3, -611); },
            "Error! Velder -NWDSModifyObject returned -611.\n",
            kWholeContext,
            {"Clerk"},
            3,
            1},
        // The reply is looked at before the clear: a syntax id of 0 leaves the destination
        // as it was.
        OutcomeCase{"reply_fails_without_a_line",
                    [](FakePlatform& fake) { fake.client.ReportSyntaxId(0); }, "", kWholeContext,
                    kOld, 0, 1},
        // More values with their add changes than one change buffer takes: refused before
        // the clear, with the line of the put that refused, naming the destination.
        OutcomeCase{
            "values_do_not_fit_one_change_buffer",
            [](FakePlatform& fake) { fake.client.faults.FailCall("NWDSPutAttrVal", 2, -711); },
            "Error! Velder -NWDSPutAttrVal returned -711.\n", kWholeContext, kOld, 0, 1},
        OutcomeCase{"every_value_copied",
                    [](FakePlatform&) {},
                    "Success! Synchronized: Tamsk \"Title\" -> Velder\n",
                    kWholeContext,
                    {"Clerk", "Scribe"},
                    3,
                    0}),
    [](const ::testing::TestParamInfo<OutcomeCase>& info) {
      // The label becomes part of the test's name, so it may hold only letters, digits and
      // underscores and must be unique within its table.
      return std::string(info.param.label);
    });

// The success line spells the attribute as the directory does, which no check of the
// command line has seen: its control bytes are shown escaped, so the run prints one line.
TEST(RunSyncTest, ControlBytesInTheDirectorysSpellingAreShownEscaped) {
  FakePlatform fake;
  fake.client.AddObject("Tamsk", "User", "CN=Tamsk.OU=Sales.O=Org");
  fake.client.AddObject("Velder", "User", "CN=Velder.OU=Sales.O=Org");
  // The line feed would start a second, false success line and the byte 1b a terminal sequence;
  // they must come out as \n and \x1b in plain characters. The bytes c3 ad are one UTF-8 letter
  // and stay as they are, and so do the quotes.
  const std::string spelling = "Title\nSuccess! Synchronized: \x1b[2Jx \"T\xc3\xadtulo\" -> y";
  fake.client.SetAttribute("Tamsk", spelling, kStringSyntax, {"Clerk"});
  SyncRequest request = Request("Tamsk", "Velder", spelling.c_str());

  EXPECT_EQ(RunSync(fake.platform, request), 0);

  EXPECT_EQ(fake.output.Text(),
            "Success! Synchronized: Tamsk \"Title\\nSuccess! Synchronized: \\x1b[2Jx "
            "\"T\xc3\xadtulo\" -> y\" -> Velder\n");
  // The escaping is for display only: the value is stored under the raw spelling, control bytes
  // included.
  EXPECT_EQ(fake.client.Values("Velder", spelling), std::vector<std::string>{"Clerk"});
}

// --- Both names leading to one object.

struct SameObjectCase {
  const char* label;
  // The second name given to the run. Either it is "Tamsk" again or it is "Tamsk.Sales", which the
  // test sets up with the same full name.
  const char* destination;
  std::function<void(FakePlatform&)> arrange;
  // That holds for status 0, where the text is just the quoted attribute. With any other status it
  // is the whole expected output, line end included.
  std::string line;  // after "Tamsk " and before the destination's name
  int status;
  // Calls to NWDSRead, a failed one included. It is 0 where the attribute name is refused, because
  // the request is then never sent.
  int reads;
};

void PrintTo(const SameObjectCase& c, std::ostream* out) { *out << c.label; }

class SameObjectRunTest : public ::testing::TestWithParam<SameObjectCase> {};

// The read runs as on any other run, with its lines; only the clear and the copy are left
// out. Clearing a stream attribute of the object and then copying its stream would read
// back the stream the clear had just destroyed.
TEST_P(SameObjectRunTest, ReadsAndChangesNothing) {
  const SameObjectCase& c = GetParam();
  FakePlatform fake;
  fake.client.AddObject("Tamsk", "User", "CN=Tamsk.OU=Sales.O=Org");
  // The same full name as Tamsk's is what makes the two names one object. The class is spelled in
  // lower case here, and the run that pairs "User" with "user" must still succeed, so comparing
  // classes must not depend on case.
  fake.client.AddObject("Tamsk.Sales", "user", "CN=Tamsk.OU=Sales.O=Org");
  fake.client.SetAttribute("Tamsk", "Login Script", directory::kSyntaxStream, {"v"});
  fake.client.SetStream("Tamsk", "Login Script", "Text line 1\r\n");
  c.arrange(fake);
  SyncRequest request = Request("Tamsk", c.destination, "login script");

  EXPECT_EQ(RunSync(fake.platform, request), c.status);

  // For two_names_one_object this builds: Success! Synchronized: Tamsk "Login Script" ->
  // Tamsk.Sales. The destination appears as it was typed, though it is the source object.
  const std::string line = c.status == 0 ? "Success! Synchronized: Tamsk " + c.line + " -> " +
                                               std::string(c.destination) + "\n"
                                         : c.line;
  EXPECT_EQ(fake.output.Text(), line);
  EXPECT_EQ(fake.client.CallCount("NWDSRead"), c.reads);
  EXPECT_EQ(fake.client.CallCount("NWDSModifyObject"), 0);
  // Not even the source's stream is opened, although the attribute is a stream; with nothing to
  // write, its content is not fetched.
  EXPECT_EQ(fake.client.CallCount("NWDSOpenStream"), 0);
  EXPECT_EQ(fake.client.Values("Tamsk", "Login Script"), std::vector<std::string>{"v"});
  EXPECT_EQ(fake.client.Stream("Tamsk", "Login Script"), "Text line 1\r\n");
  EXPECT_EQ(Releases(fake), kWholeContext);
  EXPECT_FALSE(fake.output.WrittenAfterLastFlush());
}

// A read that fails with -603 does not end the run: an attribute the source lacks counts as
// nothing to copy, so the status is 0 and the typed name is printed. Codes such as -634, and a
// reply with more to come, reported as -700, do end it with status 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, SameObjectRunTest,
    ::testing::Values(
        // The success line spells the attribute as the read gave it.
        SameObjectCase{"one_name_twice", "Tamsk", [](FakePlatform&) {}, "\"Login Script\"", 0, 1},
        SameObjectCase{"two_names_one_object", "Tamsk.Sales", [](FakePlatform&) {},
                       "\"Login Script\"", 0, 1},
        SameObjectCase{"read_fails", "Tamsk",
                       [](FakePlatform& fake) { fake.client.faults.FailCall("NWDSRead", 1, -634); },
                       "Error! Tamsk -NWDSRead returned -634.\n", 1, 1},
        SameObjectCase{"reply_incomplete", "Tamsk",
                       [](FakePlatform& fake) { fake.client.ReportReadIterationHandle(7); },
                       "Error! Tamsk -NWDSRead returned -700.\n", 1, 1},
        SameObjectCase{
            "attribute_name_refused", "Tamsk",
            [](FakePlatform& fake) { fake.client.faults.FailCall("NWDSPutAttrName", 1, -706); },
            "Error! Tamsk -NWDSPutAttrName returned -706.\n", 1, 0},
        // Absent on the source: the name as typed, as on any other run.
        SameObjectCase{"attribute_absent", "Tamsk",
                       [](FakePlatform& fake) { fake.client.faults.FailCall("NWDSRead", 1, -603); },
                       "\"login script\"", 0, 1}),
    [](const ::testing::TestParamInfo<SameObjectCase>& info) {
      return std::string(info.param.label);
    });

// --- A stream attribute through the whole run.

struct StreamRunCase {
  const char* label;
  std::function<void(FakePlatform&)> arrange;
  std::string output;
  // Velder's stream after the run: "old" if the run stopped before touching it, empty if it was
  // cut and nothing could be stored.
  std::string destinationStream;
  int status;
};

void PrintTo(const StreamRunCase& c, std::ostream* out) { *out << c.label; }

class StreamRunTest : public ::testing::TestWithParam<StreamRunCase> {};

TEST_P(StreamRunTest, SucceedsOnlyWhenTheWholeStreamWasCopied) {
  const StreamRunCase& c = GetParam();
  FakePlatform fake;
  fake.client.AddObject("Tamsk", "User", "CN=Tamsk.OU=Sales.O=Org");
  fake.client.AddObject("Velder", "User", "CN=Velder.OU=Sales.O=Org");
  fake.client.SetAttribute("Tamsk", "Login Script", directory::kSyntaxStream, {"v"});
  // 28 bytes with carriage returns and a final 1A byte. A descriptor in text mode would alter the
  // line ends and take 1A for the end of the file, so this content shows that the copy is binary.
  fake.client.SetStream("Tamsk", "Login Script", "Text line 1\r\nText line 2.\r\n\x1A");
  fake.client.SetStream("Velder", "Login Script", "old");
  c.arrange(fake);
  // In capitals, while the success line is expected to say "Login Script", the spelling that the
  // read brought back.
  SyncRequest request = Request("Tamsk", "Velder", "LOGIN SCRIPT");

  EXPECT_EQ(RunSync(fake.platform, request), c.status);

  EXPECT_EQ(fake.output.Text(), c.output);
  EXPECT_EQ(fake.client.Stream("Velder", "Login Script"), c.destinationStream);
  EXPECT_EQ(Releases(fake), kWholeContext);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StreamRunTest,
    ::testing::Values(StreamRunCase{"copied", [](FakePlatform&) {},
                                    "Success! Synchronized: Tamsk \"Login Script\" -> Velder\n",
                                    "Text line 1\r\nText line 2.\r\n\x1A", 0},
                      StreamRunCase{"copied_in_short_reads_and_writes",
                                    [](FakePlatform& fake) {
                                      // At most 4 bytes a read and 3 a write, so the 28 bytes need
                                      // 7 reads and 10 writes, the last one of a single byte. The
                                      // output must not differ from that of the plain copy.
                                      fake.descriptors.ShortenReads(4);
                                      fake.descriptors.ShortenWrites(3);
                                    },
                                    "Success! Synchronized: Tamsk \"Login Script\" -> Velder\n",
                                    "Text line 1\r\nText line 2.\r\n\x1A", 0},
                      StreamRunCase{"source_stream_ends_early",
                                    [](FakePlatform& fake) {
                                      // The length is given as 64 while the stream holds 28 bytes.
                                      // The read runs dry, which counts as a failed read, and
                                      // since this comes before the destination is opened, "old"
                                      // survives.
                                      fake.descriptors.faults.FailCall("FileLength", 1, 64);
                                    },
                                    "Error! Tamsk -read returned -1.\n", "old", 1},
                      StreamRunCase{"destination_stores_nothing",
                                    [](FakePlatform& fake) { fake.descriptors.ShortenWrites(0); },
                                    "Error! Velder -write returned -1.\n", "", 1}),
    [](const ::testing::TestParamInfo<StreamRunCase>& info) {
      return std::string(info.param.label);
    });

// A source stream that cannot be opened or read stops the run before the clear, with the
// failed call's line: the destination keeps its values and its stream. One the directory
// shows without a value yet is waited for, still before the clear.
struct UnreadableSourceCase {
  const char* label;
  std::function<void(FakePlatform&)> arrange;
  // The whole output. There is no status beside it because the run must end with 1 in each of
  // these cases.
  std::string output;
  int waits;  // of 2 seconds each
};

void PrintTo(const UnreadableSourceCase& c, std::ostream* out) { *out << c.label; }

class UnreadableSourceStreamTest : public ::testing::TestWithParam<UnreadableSourceCase> {};

TEST_P(UnreadableSourceStreamTest, StopsTheRunBeforeTheClear) {
  const UnreadableSourceCase& c = GetParam();
  FakePlatform fake;
  fake.client.AddObject("Tamsk", "User", "CN=Tamsk.OU=Sales.O=Org");
  fake.client.AddObject("Velder", "User", "CN=Velder.OU=Sales.O=Org");
  fake.client.SetAttribute("Tamsk", "Login Script", directory::kSyntaxStream, {"v"});
  fake.client.SetStream("Tamsk", "Login Script", "Text line 1\r\n");
  // Velder gets a value and a stream of its own, so that a clear would show in the values even if
  // the stream were left alone.
  fake.client.SetAttribute("Velder", "Login Script", directory::kSyntaxStream, {"w"});
  fake.client.SetStream("Velder", "Login Script", "old");
  c.arrange(fake);
  SyncRequest request = Request("Tamsk", "Velder", "Login Script");

  EXPECT_EQ(RunSync(fake.platform, request), 1);

  EXPECT_EQ(fake.output.Text(), c.output);
  EXPECT_EQ(fake.client.CallCount("NWDSModifyObject"), 0);
  EXPECT_EQ(fake.client.Values("Velder", "Login Script"), std::vector<std::string>{"w"});
  EXPECT_EQ(fake.client.Stream("Velder", "Login Script"), "old");
  // The fake clock counts milliseconds and moves by the waits alone, so its reading is their sum:
  // 89 waits of 2000 make 178000, without the test taking that long.
  EXPECT_EQ(fake.clock.Now(), c.waits * 2000);
  EXPECT_EQ(Releases(fake), kWholeContext);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableSourceStreamTest,
    ::testing::Values(UnreadableSourceCase{"damaged_stream_tried_again_at_once",
                                           [](FakePlatform& fake) {
                                             // FailFrom makes the first and all later openings
                                             // fail. This code is retried without a pause, so the
                                             // clock stays at 0.
                                             fake.client.faults.FailFrom("NWDSOpenStream", 1, -724);
                                           },
                                           "Error! Tamsk -NWDSOpenStream returned -724.\n", 0},
                      UnreadableSourceCase{"no_value_yet_waited_for_in_vain",
                                           [](FakePlatform& fake) {
                                             // This code makes each new attempt wait first: 90
                                             // attempts have 89 waits between them, and none
                                             // follows the last.
                                             fake.client.faults.FailFrom("NWDSOpenStream", 1, -602);
                                           },
                                           "Error! Tamsk -NWDSOpenStream returned -602.\n", 89},
                      UnreadableSourceCase{"length_unknown",
                                           [](FakePlatform& fake) {
                                             // A length that cannot be had is reported under the
                                             // name of the read, the same line as for a read that
                                             // fails.
                                             fake.descriptors.faults.FailCall("FileLength", 1, -1);
                                           },
                                           "Error! Tamsk -read returned -1.\n", 0},
                      UnreadableSourceCase{"read_fails",
                                           [](FakePlatform& fake) {
                                             fake.descriptors.faults.FailCall("Read", 1, -1);
                                           },
                                           "Error! Tamsk -read returned -1.\n", 0}),
    [](const ::testing::TestParamInfo<UnreadableSourceCase>& info) {
      return std::string(info.param.label);
    });

}  // namespace
}  // namespace dsvalcpy::sync
