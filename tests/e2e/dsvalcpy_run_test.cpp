// The built dsvalcpy against stores made with the built dstree: whole standard output, exit
// status, and the whole store afterwards.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "dstree/base64.h"
#include "tests/support/e2e_support.h"
#include "tests/support/store_test_support.h"

namespace dsvalcpy::testing_e2e {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// `count` distinct Description values of `bytes` bytes each, as a JSON list's items.
std::string Values(int count, std::size_t bytes) {
  std::string values;
  for (int i = 0; i < count; ++i) {
    std::string value = "Value " + std::to_string(i) + " ";
    value += std::string(bytes - value.size(), 'v');
    values += (i > 0 ? ", \"" : "\"") + value + "\"";
  }
  return values;
}

// Objects beside the sample tree for the cases it does not cover: a binary stream, a longer
// stream to overwrite, an attribute with more values than one reply holds, and two whose
// values fit one reply but not, with their add changes, one change buffer.
std::string ExtraTree() {
  std::string binary;
  for (int byte = 0; byte < 256; ++byte) binary += static_cast<char>(byte);
  binary += "\r\n\n\x1a\r";
  std::string many;
  for (int i = 0; i < 70; ++i) {
    if (i > 0) many += ", ";
    many += "\"Value " + std::to_string(i) + " " + std::string(1000, 'v') + "\"";
  }
  return R"({"objects": [
    {"name": "CN=Binsrc.OU=OU.O=O", "class": "User",
     "attributes": {"Login Script": [{"stream": {"base64": ")" +
         dstree::EncodeBase64(binary) + R"("}}]}},
    {"name": "CN=Bindst.OU=OU.O=O", "class": "User",
     "attributes": {"Login Script": [{"stream": {"base64": ")" +
         dstree::EncodeBase64(std::string(3000, 'x')) + R"("}}]}},
    {"name": "CN=Many.OU=OU.O=O", "class": "User", "attributes": {"Description": [)" +
         many + R"(]}},
    {"name": "CN=Hundreds.OU=OU.O=O", "class": "User", "attributes": {"Description": [)" +
         Values(600, 100) + R"(]}},
    {"name": "CN=Bulky.OU=OU.O=O", "class": "User", "attributes": {"Description": [)" +
         Values(10, 6440) + R"(]}},
    {"name": "CN=Few.OU=OU.O=O", "class": "User", "attributes": {"Description": ["Keep me"]}}]})";
}

struct Synchronized {
  const char* source;  // distinguished names as stored
  const char* destination;
  const char* attribute;  // as the schema spells it
};

struct RunCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string out;
  int status;
  std::optional<Synchronized> change;  // none: the store is left as it was
};

// Names the case in failure messages.
void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class DsvalcpyRunTest : public testing::TestWithParam<RunCase> {
 protected:
  void SetUp() override { store_.Make({ReadFile(DSVALCPY_SAMPLE_TREE), ExtraTree()}); }

  TestStore store_;
};

TEST_P(DsvalcpyRunTest, PrintsItsLineExitsWithItsStatusAndLeavesTheStoreAsExpected) {
  const RunCase& c = GetParam();
  store::TreeContent expected = store_.Content();
  if (c.change) Synchronize(expected, c.change->source, c.change->destination, c.change->attribute);

  const ProcessResult result = store_.Dsvalcpy(c.arguments);
  EXPECT_EQ(result.out, c.out);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(store_.Content(), expected);
}

const std::string kLongestName(259, 'n');

INSTANTIATE_TEST_SUITE_P(
    Runs, DsvalcpyRunTest,
    testing::Values(
        // No schema defines Class: the read fails, and nothing changes.
        RunCase{"UsageExampleOfAnAttributeTheSchemaDoesNotKnow",
                {".SourceObj.OU.O", ".DestObj.OU.O", "Class"},
                "Error! .SourceObj.OU.O -NWDSRead returned -719.\n",
                1,
                std::nullopt},
        RunCase{"MistypedAttributeName",
                {"Pollex", "Rudmer", "Telephon Number"},
                "Error! Pollex -NWDSRead returned -719.\n",
                1,
                std::nullopt},
        // "Telephone Number" without its quotes: the attribute is "Telephone".
        RunCase{"AttributeNameCutAtItsBlank",
                {"Pollex", "Rudmer", "Telephone", "Number"},
                "Error! Pollex -NWDSRead returned -719.\n",
                1,
                std::nullopt},
        RunCase{"UsageExampleTitle",
                {".Tamsk.OU.O", "Velder.OU.O", "Title"},
                "Success! Synchronized: .Tamsk.OU.O \"Title\" -> Velder.OU.O\n",
                0,
                Synchronized{"CN=Tamsk.OU=OU.O=O", "CN=Velder.OU=OU.O=O", "Title"}},
        RunCase{"UsageExampleSeveralTelephoneNumbers",
                {"Pollex", "Rudmer", "Telephone Number"},
                "Success! Synchronized: Pollex \"Telephone Number\" -> Rudmer\n",
                0,
                Synchronized{"CN=Pollex", "CN=Rudmer", "Telephone Number"}},
        RunCase{"UsageExampleLoginScript",
                {"Caddow", "Glimmerby", "Login Script"},
                "Success! Synchronized: Caddow \"Login Script\" -> Glimmerby\n",
                0,
                Synchronized{"CN=Caddow", "CN=Glimmerby", "Login Script"}},
        RunCase{"BinaryStreamOverALongerOne",
                {"Binsrc.OU.O", "Bindst.OU.O", "login script"},
                "Success! Synchronized: Binsrc.OU.O \"Login Script\" -> Bindst.OU.O\n",
                0,
                Synchronized{"CN=Binsrc.OU=OU.O=O", "CN=Bindst.OU=OU.O=O", "Login Script"}},
        RunCase{"OctetStrings",
                {"CN=Tamsk.OU=OU.O=O", ".cn=velder.ou=ou.o=o", "Employee Badge"},
                "Success! Synchronized: CN=Tamsk.OU=OU.O=O \"Employee Badge\" -> "
                ".cn=velder.ou=ou.o=o\n",
                0,
                Synchronized{"CN=Tamsk.OU=OU.O=O", "CN=Velder.OU=OU.O=O", "Employee Badge"}},
        RunCase{"AttributeTypedInAnotherCase",
                {"Tamsk.OU.O", "Velder.OU.O", "tITLE"},
                "Success! Synchronized: Tamsk.OU.O \"Title\" -> Velder.OU.O\n",
                0,
                Synchronized{"CN=Tamsk.OU=OU.O=O", "CN=Velder.OU=OU.O=O", "Title"}},
        RunCase{"AttributeAbsentOnTheSourceClearsTheDestination",
                {".SourceObj.OU.O", "Tamsk.OU.O", "title"},
                "Success! Synchronized: .SourceObj.OU.O \"title\" -> Tamsk.OU.O\n",
                0,
                Synchronized{"CN=SourceObj.OU=OU.O=O", "CN=Tamsk.OU=OU.O=O", "Title"}},
        RunCase{"SameObjectKeepsItsStream",
                {"Caddow", ".CN=Caddow", "Login Script"},
                "Success! Synchronized: Caddow \"Login Script\" -> .CN=Caddow\n",
                0,
                std::nullopt},
        RunCase{"SameObjectSpellsTheAttributeAsTheReadGaveIt",
                {"Caddow", ".CN=Caddow", "login script"},
                "Success! Synchronized: Caddow \"Login Script\" -> .CN=Caddow\n",
                0,
                std::nullopt},
        // The read runs on one object as on two, with the same line when it fails.
        RunCase{"SameObjectWithAnEmptyAttributeName",
                {"Tamsk.OU.O", ".Tamsk.OU.O", ""},
                "Error! Tamsk.OU.O -NWDSPutAttrName returned -706.\n",
                1,
                std::nullopt},
        RunCase{"SameObjectWithMoreValuesThanOneReplyHolds",
                {"Many.OU.O", "Many.OU.O", "Description"},
                "Error! Many.OU.O -NWDSRead returned -700.\n",
                1,
                std::nullopt},
        RunCase{"ClassesDiffer",
                {"Tamsk.OU.O", "OU.O", "Title"},
                "Error! Object classes are different. Tamsk.OU.O is class: 'User'.  OU.O is "
                "class: 'Organizational Unit'.\n",
                1,
                std::nullopt},
        RunCase{"MissingSource",
                {"Nobody.OU.O", "Velder.OU.O", "Title"},
                "Error! Nobody.OU.O -NWDSReadObjectInfo returned -601.\n",
                1,
                std::nullopt},
        RunCase{"MissingDestination",
                {"Tamsk.OU.O", "Nobody.OU.O", "Title"},
                "Error! Nobody.OU.O -NWDSReadObjectInfo returned -601.\n",
                1,
                std::nullopt},
        RunCase{"MalformedName",
                {"Tamsk..O", "Velder.OU.O", "Title"},
                "Error! Tamsk..O -NWDSReadObjectInfo returned -701.\n",
                1,
                std::nullopt},
        RunCase{"MoreValuesThanOneReplyHolds",
                {"Many.OU.O", "Few.OU.O", "Description"},
                "Error! Many.OU.O -NWDSRead returned -700.\n",
                1,
                std::nullopt},
        // Values that one reply carries but one change buffer, with their add changes, does
        // not: refused before the clear with the line of the put the buffer refused, naming
        // the destination; the destination keeps its value.
        RunCase{"SixHundredValuesOfAHundredBytes",
                {"Hundreds.OU.O", "Few.OU.O", "Description"},
                "Error! Few.OU.O -NWDSPutChange returned -711.\n",
                1,
                std::nullopt},
        RunCase{"TenValuesOf6440Bytes",
                {"Bulky.OU.O", "Few.OU.O", "Description"},
                "Error! Few.OU.O -NWDSPutAttrVal returned -711.\n",
                1,
                std::nullopt},
        RunCase{"OverLongName",
                {std::string(260, 'n'), "Velder.OU.O", "Title"},
                "Error! Source object name is longer than 259 characters.\n",
                1,
                std::nullopt},
        // A line end in a name would let it print a line of its own making after the
        // command's: the name is refused, shown escaped, in the one line of the run.
        RunCase{"NameForgingASuccessLine",
                {"Nope\nSuccess! Synchronized: x \"Title\" -> y", "Rudmer", "Title"},
                "Error! Source object name holds a control character: \"Nope\\nSuccess! "
                "Synchronized: x \"Title\" -> y\".\n",
                1,
                std::nullopt},
        RunCase{"AttributeNameWithAnEscapeSequence",
                {"Pollex", "Rudmer", "Title\x1b[2K\r"},
                "Error! Attribute name holds a control character: \"Title\\x1b[2K\\r\".\n",
                1,
                std::nullopt},
        RunCase{"LongestNameGoesToTheDirectory",
                {"Tamsk.OU.O", kLongestName, "Title"},
                "Error! " + kLongestName + " -NWDSReadObjectInfo returned -601.\n",
                1,
                std::nullopt}),
    [](const testing::TestParamInfo<RunCase>& info) { return info.param.name; });

TEST(DsvalcpyStoreTest, AStreamIsCopiedByteForByte) {
  TestStore store;
  store.Make({ReadFile(DSVALCPY_SAMPLE_TREE), ExtraTree()});
  const ProcessResult run = store.Dsvalcpy({"Binsrc.OU.O", "Bindst.OU.O", "Login Script"});
  ASSERT_EQ(run.status, 0) << run.out;
  const ProcessResult source = store.Dstree({"stream", "get", "Binsrc.OU.O", "Login Script", "-"});
  const ProcessResult destination =
      store.Dstree({"stream", "get", "Bindst.OU.O", "Login Script", "-"});
  EXPECT_EQ(source.out.size(), 261u);
  EXPECT_EQ(destination.out, source.out);
}

struct StoreFault {
  const char* name;
  // Prepares the folder; returns the settings the run gets.
  std::map<std::string, std::string> (*prepare)(const std::string& folder);
  std::string out;
};

// Names the case in failure messages.
void PrintTo(const StoreFault& c, std::ostream* os) { *os << c.name; }

class DsvalcpyStoreFaultTest : public testing::TestWithParam<StoreFault> {};

// A store that cannot be used is reported through the client's start-up line, with the
// code in hexadecimal, and nothing is created or changed.
TEST_P(DsvalcpyStoreFaultTest, IsReportedByTheStartUpLineAndNothingChanges) {
  testing_store::TempFolder folder;
  const auto environment = GetParam().prepare(folder.path());
  const auto before = testing_store::Snapshot(folder.path());
  const ProcessResult result =
      RunProgram(DSVALCPY_BINARY, {"Tamsk.OU.O", "Velder.OU.O", "Title"}, environment);
  EXPECT_EQ(result.out, GetParam().out);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(testing_store::Snapshot(folder.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DsvalcpyStoreFaultTest,
    testing::Values(
        StoreFault{
            "MissingStoreFile",
            [](const std::string& folder) {
              return std::map<std::string, std::string>{{"DSVALCPY_TREE", folder + "/tree.db"}};
            },
            "\nNWCallsInit returned FFFFFCDE"},
        StoreFault{"MissingDefaultStore",
                   [](const std::string& folder) {
                     return std::map<std::string, std::string>{{"HOME", folder}};
                   },
                   "\nNWCallsInit returned FFFFFCDE"},
        StoreFault{
            "FileThatIsNoStore",
            [](const std::string& folder) {
              WriteFile(folder + "/tree.db", "DSVALCPY_TREE names this by mistake\n");
              return std::map<std::string, std::string>{{"DSVALCPY_TREE", folder + "/tree.db"}};
            },
            "\nNWCallsInit returned FFFFFCDC"},
        StoreFault{"NoStoreLocationAtAll",
                   [](const std::string&) { return std::map<std::string, std::string>{}; },
                   "\nNWCallsInit returned FFFFFCDF"}),
    [](const testing::TestParamInfo<StoreFault>& info) { return info.param.name; });

// The refusal of a name with a control byte comes before the client starts: with no store
// where DSVALCPY_TREE points, the run prints the refusal, not the start-up line, and
// nothing is created.
TEST(DsvalcpyNameCheckTest, AControlByteIsRefusedBeforeTheStoreIsOpened) {
  testing_store::TempFolder folder;
  const auto before = testing_store::Snapshot(folder.path());
  const ProcessResult result = RunProgram(DSVALCPY_BINARY, {"Tamsk.OU.O", "Vel\tder.OU.O", "Title"},
                                          {{"DSVALCPY_TREE", folder.path() + "/tree.db"}});
  EXPECT_EQ(result.out,
            "Error! Destination object name holds a control character: \"Vel\\tder.OU.O\".\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(testing_store::Snapshot(folder.path()), before);
}

struct StdoutCase {
  const char* name;
  ProcessOptions::Stdout stdoutEnd;
  std::vector<std::string> arguments;
  int status;
  bool synchronized;
};

// Names the case in failure messages.
void PrintTo(const StdoutCase& c, std::ostream* os) { *os << c.name; }

class DsvalcpyStdoutTest : public testing::TestWithParam<StdoutCase> {};

// Where the line cannot be written, the status still says whether the destination was
// synchronized: a reader that has gone is no reason to end the run without one, and a
// closed descriptor 1 is no place for a file the run opens.
TEST_P(DsvalcpyStdoutTest, TheStatusSaysWhetherTheDestinationWasSynchronized) {
  const StdoutCase& c = GetParam();
  TestStore store;
  store.Make({ReadFile(DSVALCPY_SAMPLE_TREE)});
  store::TreeContent expected = store.Content();
  if (c.synchronized) Synchronize(expected, "CN=Caddow", "CN=Glimmerby", "Login Script");
  ProcessOptions options;
  options.stdoutEnd = c.stdoutEnd;
  Process run(DSVALCPY_BINARY, c.arguments, {{"DSVALCPY_TREE", store.path()}}, options);
  const ProcessResult result = run.Finish();
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(store.Content(), expected);
}

INSTANTIATE_TEST_SUITE_P(Ends, DsvalcpyStdoutTest,
                         testing::Values(StdoutCase{"ClosedStdoutSynchronized",
                                                    ProcessOptions::Stdout::kClosed,
                                                    {"Caddow", "Glimmerby", "Login Script"},
                                                    0,
                                                    true},
                                         StdoutCase{"ClosedStdoutFailed",
                                                    ProcessOptions::Stdout::kClosed,
                                                    {"Nobody", "Glimmerby", "Login Script"},
                                                    1,
                                                    false},
                                         StdoutCase{"ReaderGoneSynchronized",
                                                    ProcessOptions::Stdout::kPipeWithoutReader,
                                                    {"Caddow", "Glimmerby", "Login Script"},
                                                    0,
                                                    true},
                                         StdoutCase{"ReaderGoneFailed",
                                                    ProcessOptions::Stdout::kPipeWithoutReader,
                                                    {"Nobody", "Glimmerby", "Login Script"},
                                                    1,
                                                    false},
                                         StdoutCase{"ReaderGoneUsage",
                                                    ProcessOptions::Stdout::kPipeWithoutReader,
                                                    {"Caddow"},
                                                    1,
                                                    false}),
                         [](const testing::TestParamInfo<StdoutCase>& info) {
                           return info.param.name;
                         });

TEST(DsvalcpyStoreTest, WorksOnThePerUserDefaultStore) {
  testing_store::TempFolder home;
  const std::map<std::string, std::string> environment{{"HOME", home.path()}};
  ASSERT_EQ(RunProgram(DSTREE_BINARY, {"init"}, environment).status, 0);
  ASSERT_EQ(RunProgram(DSTREE_BINARY, {"load", DSVALCPY_SAMPLE_TREE}, environment).status, 0);
  const ProcessResult run =
      RunProgram(DSVALCPY_BINARY, {"Pollex", "Rudmer", "Telephone Number"}, environment);
  EXPECT_EQ(run.out, "Success! Synchronized: Pollex \"Telephone Number\" -> Rudmer\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(testing_store::ModeOf(home.path() + "/.local/share/dsvalcpy/tree.db"), 0600u);
}

}  // namespace
}  // namespace dsvalcpy::testing_e2e
