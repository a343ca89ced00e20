/*
 * Checks what the parse of the command line accepts, refuses and prints. Parse runs it once on a
 * list of names and hands back the status, the captured output and the request, which the
 * parameterized tests compare with their tables of cases. Accepted names give 0, no output and
 * exact copies; a refusal gives 1, one expected text and a request left as it was. The tables also
 * settle which fault is reported when there are several: length goes before control bytes, and an
 * earlier name before a later one.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "tests/fakes/captured_output.h"

namespace dsvalcpy::cli {
namespace {

// The usage is spelt out here in full, so a change to its wording has to be made here as well.
// Thirteen of its lines carry text and five are blank; the comparison covers the blank ones too.
const char kUsage[] =
    "DSVALCPY v1.0 for NDS -- Synchronizes NDS Object attribute values\n"
    "                         from a command line.\n"
    "\n"
    "Note: Objects must be the same class type.\n"
    "\n"
    "Usage:\n"
    "\n"
    "  DSVALCPY SourceObj DestObj Class\n"
    "\n"
    "  SourceObj --  Distinguished name of the NDS object to sync from.\n"
    "  DestObj --    Distinguished name of the NDS object to sync to.\n"
    "  /? Help --    Displays Help.\n"
    "\n"
    "  Examples:\n"
    "    DSVALCPY .SourceObj.OU.O .DestObj.OU.O Class\n"
    "    DSVALCPY .Tamsk.OU.O Velder.OU.O Title\n"
    "    DSVALCPY Pollex Rudmer \"Telephone Number\"\n"
    "    DSVALCPY Caddow Glimmerby \"Login Script\"\n";

// Parsing is given an output and nothing else of the platform: it cannot reach the client
// library, so no directory call can come before it has finished.
static_assert(
    std::is_same_v<decltype(&ParseCommandLine),
                   int (*)(int, const char* const*, platform::Output&, sync::SyncRequest&)>);

// The status starts at -1, which no test expects, so a 0 or 1 found here came from the parse.
struct Parsed {
  int status = -1;
  std::string output;
  sync::SyncRequest request;
};

// Runs the parse as the entry point does, with the command name in front of `names`. The
// request starts out filled with a marker, so that a parse that refuses is seen to leave
// it alone.
Parsed Parse(const std::vector<std::string>& names) {
  // The pointers lead into the strings of `names`, which the caller keeps alive until the parse
  // has returned.
  std::vector<const char*> argv{"DSVALCPY"};
  for (const std::string& name : names) argv.push_back(name.c_str());
  // As in main, a null pointer ends the array and is not counted: three names make five entries
  // here and an argument count of 4.
  argv.push_back(nullptr);
  Parsed parsed;
  for (char* field :
       {parsed.request.sourceName, parsed.request.destinationName, parsed.request.attributeName}) {
    std::strcpy(field, "untouched");
  }
  fakes::CapturedOutput output;
  parsed.status =
      ParseCommandLine(static_cast<int>(argv.size() - 1), argv.data(), output, parsed.request);
  parsed.output = output.Text();
  return parsed;
}

// All three fields are compared, so a parse that copied the source name before refusing the
// attribute name would fail here.
void ExpectUntouched(const sync::SyncRequest& request) {
  EXPECT_STREQ(request.sourceName, "untouched");
  EXPECT_STREQ(request.destinationName, "untouched");
  EXPECT_STREQ(request.attributeName, "untouched");
}

TEST(PrintUsageTest, WritesTheThirteenLines) {
  fakes::CapturedOutput output;
  PrintUsage(output);
  EXPECT_EQ(output.Text(), kUsage);
}

// The parameter holds the arguments after the command name; an empty list stands for the command
// typed alone.
class TooFewNamesTest : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(TooFewNamesTest, PrintsTheUsageAndFails) {
  const Parsed parsed = Parse(GetParam());
  EXPECT_EQ(parsed.status, 1);
  EXPECT_EQ(parsed.output, kUsage);
  ExpectUntouched(parsed.request);
}

// The number of names decides, not what they hold. Two empty names are still too few, whereas
// three names with an empty one among them are accepted further down. "/?" brings up the usage
// here as a single argument; as the first of three it is taken for a name.
INSTANTIATE_TEST_SUITE_P(Arguments, TooFewNamesTest,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"Tamsk"},
                                           std::vector<std::string>{"Tamsk", "Velder"},
                                           std::vector<std::string>{"/?"},
                                           std::vector<std::string>{"", ""}));

// The label becomes part of the test's name, so it may hold only letters and digits and must
// differ from the others in its table.
struct AcceptedCase {
  const char* label;
  std::vector<std::string> arguments;
  std::string sourceName;
  std::string destinationName;
  std::string attributeName;
};

// GoogleTest finds this by the type's namespace, so it has to stay beside the type. Without it a
// failing case would be shown as the raw bytes of the struct.
void PrintTo(const AcceptedCase& c, std::ostream* out) { *out << c.label; }

class AcceptedTest : public ::testing::TestWithParam<AcceptedCase> {};

TEST_P(AcceptedTest, FillsTheRequestSilently) {
  const AcceptedCase& c = GetParam();
  const Parsed parsed = Parse(c.arguments);
  EXPECT_EQ(parsed.status, 0);
  EXPECT_EQ(parsed.output, "");
  // Each field is read up to its NUL, so the marker also shows up a missing terminator: "Title"
  // copied without one over "untouched" would read "Titleched". An empty name must likewise
  // replace the marker.
  EXPECT_EQ(parsed.request.sourceName, c.sourceName);
  EXPECT_EQ(parsed.request.destinationName, c.destinationName);
  EXPECT_EQ(parsed.request.attributeName, c.attributeName);
}

// The longest name that fits: 259 characters and the NUL fill the 260 bytes of a field.
const std::string k259(259, 'n');

// The UTF-8 literal is split before "del" because a hexadecimal escape takes in every hexadecimal
// digit that follows, and d and e are such digits. PrintableAsciiEnds uses the blank (0x20) and
// the tilde (0x7E), the printable neighbours of the control bytes 0x1F and 0x7F, and a backslash,
// which must be stored as typed.
INSTANTIATE_TEST_SUITE_P(
    Arguments, AcceptedTest,
    ::testing::Values(
        AcceptedCase{"ThreeNames",
                     {".Tamsk.OU.O", "Velder.OU.O", "Title"},
                     ".Tamsk.OU.O",
                     "Velder.OU.O",
                     "Title"},
        AcceptedCase{"BlanksInAName",
                     {"Pollex", "Rudmer", "Telephone Number"},
                     "Pollex",
                     "Rudmer",
                     "Telephone Number"},
        AcceptedCase{"FurtherArgumentsIgnored",
                     {"Caddow", "Glimmerby", "Login Script", "x", "/?"},
                     "Caddow",
                     "Glimmerby",
                     "Login Script"},
        AcceptedCase{"HelpAsAName", {"/?", "Velder", "Title"}, "/?", "Velder", "Title"},
        AcceptedCase{"EmptySource", {"", "Velder", "Title"}, "", "Velder", "Title"},
        AcceptedCase{"EmptyDestination", {"Tamsk", "", "Title"}, "Tamsk", "", "Title"},
        AcceptedCase{"EmptyAttribute", {"Tamsk", "Velder", ""}, "Tamsk", "Velder", ""},
        AcceptedCase{"LongestSource", {k259, "Velder", "Title"}, k259, "Velder", "Title"},
        AcceptedCase{"LongestDestination", {"Tamsk", k259, "Title"}, "Tamsk", k259, "Title"},
        AcceptedCase{"LongestAttribute", {"Tamsk", "Velder", k259}, "Tamsk", "Velder", k259},
        AcceptedCase{"AllLongest", {k259, k259, k259}, k259, k259, k259},
        // Bytes from 0x80 up are no control bytes: UTF-8 names, and any other such bytes,
        // are taken as they are.
        AcceptedCase{"Utf8Names",
                     {"G\xc3\xb6"
                      "del",
                      "\xe5\x90\x8d", "T\xc3\xadtulo"},
                     "G\xc3\xb6"
                     "del",
                     "\xe5\x90\x8d",
                     "T\xc3\xadtulo"},
        AcceptedCase{"HighBytes", {"\x80\x9b", "\xff", "Title"}, "\x80\x9b", "\xff", "Title"},
        AcceptedCase{"PrintableAsciiEnds",
                     {" Tamsk~", "Vel\\.der", "Title "},
                     " Tamsk~",
                     "Vel\\.der",
                     "Title "}),
    [](const ::testing::TestParamInfo<AcceptedCase>& info) { return info.param.label; });

// `line` is the whole expected output, line end included, so anything printed besides it fails the
// case. Both the length and the control byte tables use this type.
struct RefusedCase {
  const char* label;
  std::vector<std::string> arguments;
  const char* line;
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.label; }

class TooLongNameTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(TooLongNameTest, PrintsOneLineAndCopiesNothing) {
  const RefusedCase& c = GetParam();
  const Parsed parsed = Parse(c.arguments);
  EXPECT_EQ(parsed.status, 1);
  EXPECT_EQ(parsed.output, c.line);
  ExpectUntouched(parsed.request);
}

// One character too many: with its NUL the name would need 261 bytes.
const std::string k260(260, 'n');
// The 259 in these texts is kNameFieldBytes less the NUL; a change of the field size has to be
// carried into them and into k259 and k260.
const char kSourceTooLong[] = "Error! Source object name is longer than 259 characters.\n";
const char kDestinationTooLong[] =
    "Error! Destination object name is longer than 259 characters.\n";
const char kAttributeTooLong[] = "Error! Attribute name is longer than 259 characters.\n";

// With several names too long, the first in argument order is reported: the destination before the
// attribute, and the source before both.
INSTANTIATE_TEST_SUITE_P(
    Arguments, TooLongNameTest,
    ::testing::Values(
        RefusedCase{"Source", {k260, "Velder", "Title"}, kSourceTooLong},
        RefusedCase{"Destination", {"Tamsk", k260, "Title"}, kDestinationTooLong},
        RefusedCase{"Attribute", {"Tamsk", "Velder", k260}, kAttributeTooLong},
        RefusedCase{"MuchLonger", {"Tamsk", "Velder", std::string(5000, 'n')}, kAttributeTooLong},
        RefusedCase{"FirstOfTwoIsReported", {"Tamsk", k260, k260}, kDestinationTooLong},
        RefusedCase{"AllThree", {k260, k260, k260}, kSourceTooLong}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.label; });

// A name holding a control byte would carry it into the run's line, where a line end could
// start a line of the name's making. It is refused in one line showing it escaped.
class ControlByteTest : public ::testing::TestWithParam<RefusedCase> {};

// Comparing the whole output also shows that the raw byte was not printed next to its escape.
TEST_P(ControlByteTest, PrintsOneLineShowingTheNameEscapedAndCopiesNothing) {
  const RefusedCase& c = GetParam();
  const Parsed parsed = Parse(c.arguments);
  EXPECT_EQ(parsed.status, 1);
  EXPECT_EQ(parsed.output, c.line);
  ExpectUntouched(parsed.request);
}

// In the expected texts a doubled backslash is one printed backslash, so the line end in
// "Nope\nSuccess!" has to come out as a backslash and an n, while the quotes inside the name stay
// as they are. 0x1F and 0x7F are the edges of the control ranges. The last case has 259 letters
// and a line end, 260 characters in all, so it gets the length line, which does not show the name.
INSTANTIATE_TEST_SUITE_P(
    Arguments, ControlByteTest,
    ::testing::Values(
        RefusedCase{"ForgedSuccessLine",
                    {"Nope\nSuccess! Synchronized: x \"Title\" -> y", "Rudmer", "Title"},
                    "Error! Source object name holds a control character: \"Nope\\nSuccess! "
                    "Synchronized: x \"Title\" -> y\".\n"},
        RefusedCase{"TabInTheDestination",
                    {"Pollex", "Rud\tmer", "Title"},
                    "Error! Destination object name holds a control character: \"Rud\\tmer\".\n"},
        RefusedCase{"CarriageReturnInTheAttribute",
                    {"Pollex", "Rudmer", "Title\r"},
                    "Error! Attribute name holds a control character: \"Title\\r\".\n"},
        RefusedCase{"EscapeSequence",
                    {"\x1b[2J\x1b[HTamsk", "Velder", "Title"},
                    "Error! Source object name holds a control character: "
                    "\"\\x1b[2J\\x1b[HTamsk\".\n"},
        RefusedCase{"Delete",
                    {"Tamsk", "Velder\x7f", "Title"},
                    "Error! Destination object name holds a control character: "
                    "\"Velder\\x7f\".\n"},
        RefusedCase{"UnitSeparator",
                    {"Tamsk", "Velder", "Ti\x1ftle"},
                    "Error! Attribute name holds a control character: \"Ti\\x1ftle\".\n"},
        RefusedCase{"FirstOfTwoIsReported",
                    {"Tamsk", "Vel\nder", "Ti\ntle"},
                    "Error! Destination object name holds a control character: "
                    "\"Vel\\nder\".\n"},
        // Every name is measured before any is looked at for control bytes.
        RefusedCase{"TooLongComesFirst", {"Tam\nsk", "Velder", k260}, kAttributeTooLong},
        RefusedCase{"TooLongWithAControlByte",
                    {std::string(259, 'n') + "\n", "Velder", "Title"},
                    kSourceTooLong}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.label; });

}  // namespace
}  // namespace dsvalcpy::cli
