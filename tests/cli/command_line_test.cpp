#include "cli/command_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "tests/fakes/captured_output.h"

namespace dsvalcpy::cli {
namespace {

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

struct Parsed {
  int status = -1;
  std::string output;
  sync::SyncRequest request;
};

// Runs the parse as the entry point does, with the command name in front of `names`. The
// request starts out filled with a marker, so that a parse that refuses is seen to leave
// it alone.
Parsed Parse(const std::vector<std::string>& names) {
  std::vector<const char*> argv{"DSVALCPY"};
  for (const std::string& name : names) argv.push_back(name.c_str());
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

class TooFewNamesTest : public ::testing::TestWithParam<std::vector<std::string>> {};

TEST_P(TooFewNamesTest, PrintsTheUsageAndFails) {
  const Parsed parsed = Parse(GetParam());
  EXPECT_EQ(parsed.status, 1);
  EXPECT_EQ(parsed.output, kUsage);
  ExpectUntouched(parsed.request);
}

INSTANTIATE_TEST_SUITE_P(Arguments, TooFewNamesTest,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"Tamsk"},
                                           std::vector<std::string>{"Tamsk", "Velder"},
                                           std::vector<std::string>{"/?"},
                                           std::vector<std::string>{"", ""}));

struct AcceptedCase {
  const char* label;
  std::vector<std::string> arguments;
  std::string sourceName;
  std::string destinationName;
  std::string attributeName;
};

void PrintTo(const AcceptedCase& c, std::ostream* out) { *out << c.label; }

class AcceptedTest : public ::testing::TestWithParam<AcceptedCase> {};

TEST_P(AcceptedTest, FillsTheRequestSilently) {
  const AcceptedCase& c = GetParam();
  const Parsed parsed = Parse(c.arguments);
  EXPECT_EQ(parsed.status, 0);
  EXPECT_EQ(parsed.output, "");
  EXPECT_EQ(parsed.request.sourceName, c.sourceName);
  EXPECT_EQ(parsed.request.destinationName, c.destinationName);
  EXPECT_EQ(parsed.request.attributeName, c.attributeName);
}

const std::string k259(259, 'n');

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
        AcceptedCase{"AllLongest", {k259, k259, k259}, k259, k259, k259}),
    [](const ::testing::TestParamInfo<AcceptedCase>& info) { return info.param.label; });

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

const std::string k260(260, 'n');
const char kSourceTooLong[] = "Error! Source object name is longer than 259 characters.\n";
const char kDestinationTooLong[] =
    "Error! Destination object name is longer than 259 characters.\n";
const char kAttributeTooLong[] = "Error! Attribute name is longer than 259 characters.\n";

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

}  // namespace
}  // namespace dsvalcpy::cli
