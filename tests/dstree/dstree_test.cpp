// dstree driven in-process: its commands, their whole output, and loads that must leave the
// store as it was.

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "dstree/tree_file.h"
#include "store/store_location.h"
#include "tests/support/store_test_support.h"
#include "tests/support/temp_folder.h"

namespace dsvalcpy::dstree {
namespace {

using testing_store::Dstree;
using testing_store::DstreeResult;
using testing_store::ReadFile;
using testing_store::Snapshot;
using testing_store::TempFolder;
using testing_store::WriteFile;

// A small tree with a stream, loaded before each test.
constexpr const char* kBaseTree = R"({"objects": [
  {"name": "O=O", "class": "Organization"},
  {"name": "OU=OU.O=O", "class": "Organizational Unit"},
  {"name": "CN=Tamsk.OU=OU.O=O", "class": "User",
   "attributes": {"Title": ["Engineer"],
                  "Login Script": [{"stream": {"base64": "T25lDQo="}}]}},
  {"name": "CN=Velder.OU=OU.O=O", "class": "User"}]})";

// The whole output for one object: two-space indentation, attributes in the order they were
// loaded, the stream as inline base64 and a final newline. The tests compare it byte for byte, so
// a change in the JSON layout shows here first.
constexpr const char* kTamskDump = R"({
  "objects": [
    {
      "name": "CN=Tamsk.OU=OU.O=O",
      "class": "User",
      "attributes": {
        "Title": [
          "Engineer"
        ],
        "Login Script": [
          {
            "stream": {
              "base64": "T25lDQo="
            }
          }
        ]
      }
    }
  ]
}
)";

// Gives each test a store of its own in a temporary folder, made and filled through dstree's own
// init and load. A fault in either command therefore fails in SetUp, before the test body runs.
class DstreeTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Run({"init"}).status, 0);
    WriteFile(folder_ / "base.json", kBaseTree);
    const DstreeResult loaded = Run({"load", folder_ / "base.json"});
    ASSERT_EQ(loaded.status, 0) << loaded.err;
  }

  // Runs dstree on this fixture's store by putting --tree and its path in front of the arguments;
  // input is what the command reads as standard input when a file is given as "-".
  DstreeResult Run(std::vector<std::string> arguments, const std::string& input = "") {
    arguments.insert(arguments.begin(), {"--tree", tree_});
    return Dstree(arguments, input);
  }

  // Uses EXPECT because a GoogleTest ASSERT cannot stand in a function that returns a value; on
  // failure the test goes on with whatever was printed.
  std::string DumpAll() {
    const DstreeResult dumped = Run({"dump"});
    EXPECT_EQ(dumped.status, 0) << dumped.err;
    return dumped.out;
  }

  // Must stay above tree_, whose initialiser takes the path from it: members are built in
  // declaration order and destroyed in reverse.
  TempFolder folder_;
  const std::string tree_ = folder_ / "tree.db";
};

TEST_F(DstreeTest, DumpsOneObjectAsATreeFile) {
  // Asks by the typeless name Tamsk.OU.O; the dump gives the stored, typed spelling
  // CN=Tamsk.OU=OU.O=O.
  const DstreeResult dumped = Run({"dump", "Tamsk.OU.O"});
  EXPECT_EQ(dumped.status, 0);
  EXPECT_EQ(dumped.out, kTamskDump);
  EXPECT_EQ(dumped.err, "");
}

TEST_F(DstreeTest, TakesItsTreeOptionAfterTheCommandToo) {
  // Called without Run, which would put the option first. The typed name with a leading dot finds
  // the same object as the typeless one above.
  const DstreeResult dumped = Dstree({"dump", ".CN=Tamsk.OU=OU.O=O", "--tree", tree_});
  EXPECT_EQ(dumped.status, 0);
  EXPECT_EQ(dumped.out, kTamskDump);
}

TEST_F(DstreeTest, ADumpLoadsBackIntoTheSameDump) {
  const std::string dump = DumpAll();
  const std::string other = folder_ / "other.db";
  ASSERT_EQ(Dstree({"--tree", other, "init"}).status, 0);
  // The new store starts empty and gets nothing but this text, so Tamsk's login script must travel
  // inside the dump as base64.
  const DstreeResult loaded = Dstree({"--tree", other, "load", "-"}, dump);
  ASSERT_EQ(loaded.status, 0) << loaded.err;
  EXPECT_EQ(Dstree({"--tree", other, "dump"}).out, dump);
}

TEST_F(DstreeTest, TheSampleTreeDumpsStablyAndAsGiven) {
  const std::string first = folder_ / "first.db";
  const std::string second = folder_ / "second.db";
  ASSERT_EQ(Dstree({"--tree", first, "init"}).status, 0);
  const DstreeResult loaded = Dstree({"--tree", first, "load", DSVALCPY_SAMPLE_TREE});
  ASSERT_EQ(loaded.status, 0) << loaded.err;
  const DstreeResult firstDump = Dstree({"--tree", first, "dump"});
  ASSERT_EQ(firstDump.status, 0) << firstDump.err;

  ASSERT_EQ(Dstree({"--tree", second, "init"}).status, 0);
  ASSERT_EQ(Dstree({"--tree", second, "load", "-"}, firstDump.out).status, 0);
  const DstreeResult secondDump = Dstree({"--tree", second, "dump"});
  // The second store was filled from the first dump alone, so equal texts mean that a load
  // followed by a dump loses nothing the dump shows and keeps the order.
  EXPECT_EQ(secondDump.out, firstDump.out);

  // The dump holds what the sample holds, in the sample's order.
  const auto reader = [](const std::string&, std::string&) { return false; };
  store::TreeContent sample;
  store::TreeContent dumped;
  std::string problem;
  // Both texts are parsed with a reader that refuses every path, so stream content can come only
  // from the texts themselves. Comparing the parsed trees, not the texts, keeps the sample's
  // spacing and line breaks out of the result.
  ASSERT_TRUE(ParseTreeFile(ReadFile(DSVALCPY_SAMPLE_TREE), "", reader, sample, problem))
      << problem;
  ASSERT_TRUE(ParseTreeFile(firstDump.out, "", reader, dumped, problem)) << problem;
  EXPECT_EQ(dumped, sample);
}

TEST_F(DstreeTest, CopiesStreamsOutAndInByteForByte) {
  const std::string bytes("first line:\r\nline2\n\x1a\0\xff", 20);
  WriteFile(folder_ / "script.bin", bytes);
  // Velder has no stream yet, so this put creates one. The attribute is given in lower case here
  // and fetched as "Login Script" below, which also checks that attribute names match without
  // regard to case.
  DstreeResult put = Run({"stream", "put", "Velder.OU.O", "login script", folder_ / "script.bin"});
  EXPECT_EQ(put.status, 0) << put.err;
  // Joined so that one check covers both channels: a successful put prints nothing.
  EXPECT_EQ(put.out + put.err, "");

  // The typed name must lead to the object that the put reached by its typeless name.
  const DstreeResult got = Run({"stream", "get", "CN=Velder.OU=OU.O=O", "Login Script", "-"});
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.out, bytes);
  ASSERT_EQ(Run({"stream", "get", "Tamsk.OU.O", "Login Script", folder_ / "out.bin"}).status, 0);
  // T25lDQo= in the base tree decodes to these five bytes; the carriage return must survive the
  // way through the store and out to a file.
  EXPECT_EQ(ReadFile(folder_ / "out.bin"), "One\r\n");

  // Tamsk holds a stream already, so this put replaces it, and the content comes from standard
  // input instead of a file.
  put = Run({"stream", "put", "Tamsk.OU.O", "Login Script", "-"}, "short");
  EXPECT_EQ(put.status, 0) << put.err;
  EXPECT_EQ(Run({"stream", "get", "Tamsk.OU.O", "Login Script", "-"}).out, "short");
}

// The built-in schema of every new store, as dstree schema lists it.
constexpr const char* kBuiltinSchema =
    "Title\tcase-ignore-string\tbuilt-in\n"
    "Description\tcase-ignore-string\tbuilt-in\n"
    "Surname\tcase-ignore-string\tbuilt-in\n"
    "Given Name\tcase-ignore-string\tbuilt-in\n"
    "Full Name\tcase-ignore-string\tbuilt-in\n"
    "Email Address\tcase-ignore-string\tbuilt-in\n"
    "Telephone Number\ttelephone-number\tbuilt-in\n"
    "Facsimile Telephone Number\ttelephone-number\tbuilt-in\n"
    "Member\tdistinguished-name\tbuilt-in\n"
    "Login Script\tstream\tbuilt-in\n";

TEST_F(DstreeTest, SchemaListsTheBuiltInAttributesThenTheStoresOwnInTheirOrder) {
  DstreeResult listed = Run({"schema"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.out, kBuiltinSchema);
  EXPECT_EQ(listed.err, "");

  // The two additions are not in alphabetical order, so a listing that sorted them would differ
  // from the expected text.
  const DstreeResult loaded = Run({"load", "-"}, R"({"schema": [
      {"name": "Employee Badge", "syntax": "octet-string"},
      {"name": "Badge Number", "syntax": "integer"}], "objects": []})");
  ASSERT_EQ(loaded.status, 0) << loaded.err;
  // Naming an attribute again in another case, with the same syntax, is accepted and changes
  // nothing: Badge Number keeps its first spelling and place and is listed once, with Alias behind
  // it.
  ASSERT_EQ(Run({"load", "-"}, R"({"schema": [{"name": "Alias", "syntax": "case-exact-string"},
      {"name": "badge number", "syntax": "integer"}], "objects": []})")
                .status,
            0);
  listed = Run({"schema"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.out, std::string(kBuiltinSchema) +
                            "Employee Badge\toctet-string\tadded\n"
                            "Badge Number\tinteger\tadded\n"
                            "Alias\tcase-exact-string\tadded\n");
  EXPECT_EQ(listed.err, "");
}

// What the store holds after kBaseTree and the replacement below, in load order.
constexpr const char* kReplacedDump = R"({
  "objects": [
    {
      "name": "O=O",
      "class": "Organization",
      "attributes": {}
    },
    {
      "name": "OU=OU.O=O",
      "class": "Organizational Unit",
      "attributes": {}
    },
    {
      "name": "CN=Tamsk.OU=OU.O=O",
      "class": "Contractor",
      "attributes": {
        "Description": [
          "Replaced"
        ],
        "Login Script": [
          {
            "stream": {
              "base64": "TkVX"
            }
          }
        ]
      }
    },
    {
      "name": "CN=Velder.OU=OU.O=O",
      "class": "User",
      "attributes": {}
    },
    {
      "name": "CN=Newcomer.OU=New.O=O",
      "class": "User",
      "attributes": {
        "Title": [
          "Trainee"
        ]
      }
    },
    {
      "name": "OU=New.O=O",
      "class": "Organizational Unit",
      "attributes": {}
    }
  ]
}
)";

// The replaced object keeps its place and its spelling, loses what the file does not give
// it (its title), and its old stream file goes; new objects are added, a container after
// the object in it.
TEST_F(DstreeTest, LoadReplaceReplacesTheObjectsTheStoreHoldsAndAddsTheOthers) {
  const std::string file = folder_ / "replace.json";
  // The first name differs from the stored one in case alone, so it counts as a replacement of
  // Tamsk; the other two are new.
  WriteFile(file, R"({"objects": [
    {"name": "cn=TAMSK.ou=ou.o=o", "class": "Contractor",
     "attributes": {"Description": ["Replaced"],
                    "Login Script": [{"stream": {"base64": "TkVX"}}]}},
    {"name": "CN=Newcomer.OU=New.O=O", "class": "User", "attributes": {"Title": ["Trainee"]}},
    {"name": "OU=New.O=O", "class": "Organizational Unit"}]})");
  // Tamsk's login script is the one stream in the base tree, hence one file here before the
  // replacement and one after it.
  const auto streamsBefore = Snapshot(store::StreamFolderOf(tree_));
  ASSERT_EQ(streamsBefore.size(), 1u);

  const DstreeResult replaced = Run({"load", "--replace", file});
  EXPECT_EQ(replaced.status, 0);
  EXPECT_EQ(replaced.out + replaced.err, "");
  EXPECT_EQ(DumpAll(), kReplacedDump);
  const auto streamsAfter = Snapshot(store::StreamFolderOf(tree_));
  ASSERT_EQ(streamsAfter.size(), 1u);
  // The replacement gets a file of a different name; the old file is not overwritten in place but
  // removed, which the count of 1 above shows.
  EXPECT_NE(streamsAfter.begin()->first, streamsBefore.begin()->first);
  // TkVX from the file, decoded.
  EXPECT_EQ(streamsAfter.begin()->second, "NEW");

  // The same file again, without --replace, is refused at its first object.
  const DstreeResult again = Run({"load", file});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.out, "");
  // The store still holds Tamsk under its old spelling, so the message gives both names: the one
  // in the file and the one the store keeps.
  EXPECT_EQ(again.err, "dstree: " + file +
                           ": object \"cn=TAMSK.ou=ou.o=o\": the store holds this object "
                           "already, as \"CN=Tamsk.OU=OU.O=O\" (load --replace replaces it); "
                           "nothing was loaded\n");
  EXPECT_EQ(DumpAll(), kReplacedDump);
}

// A command line that dstree must turn down, with the complete text expected on standard error.
struct RefusalCase {
  const char* name;
  std::vector<std::string> arguments;  // "@" stands for the store's path
  std::string err;
};

// Names the case in failure messages.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class DstreeRefusalTest : public DstreeTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(DstreeRefusalTest, SaysWhyOnStandardErrorAndExitsWithOne) {
  // Copies, because the parameter is constant and both get the store's path put in, which is known
  // only once the fixture has made its folder.
  std::vector<std::string> arguments = GetParam().arguments;
  std::string err = GetParam().err;
  for (std::string& argument : arguments) {
    if (argument == "@") argument = tree_;
  }
  // In the message the mark stands inside longer text, so it is replaced wherever it occurs. The
  // search begins anew each time, which relies on the store's path holding no "@" itself.
  for (std::size_t at; (at = err.find('@')) != std::string::npos;) err.replace(at, 1, tree_);
  // Taken before the command so that a refusal which still altered the store is caught by the
  // comparison at the end.
  const std::string before = DumpAll();
  // Bypasses Run because the cases bring their own --tree.
  const DstreeResult result = Dstree(arguments);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, err);
  EXPECT_EQ(DumpAll(), before);
}

// The messages come in three forms. Refusals by the store end in a numeric code, such as (-601)
// for an unknown object; mistakes in the command line point to dstree --help; trouble with an
// input file gives the path and the reason. The folder cases use "/" because it exists on any
// POSIX system, while StreamPutOfAMissingFile relies on /nonexistent being absent.
INSTANTIATE_TEST_SUITE_P(
    Commands, DstreeRefusalTest,
    testing::Values(
        RefusalCase{"InitOverAStore",
                    {"--tree", "@", "init"},
                    "dstree: @: a store, or its stream folder, is there already (-810)\n"},
        RefusalCase{"DumpOfNoObject",
                    {"--tree", "@", "dump", "Nobody"},
                    "dstree: Nobody: no such object (-601)\n"},
        RefusalCase{"DumpOfAMalformedName",
                    {"--tree", "@", "dump", "Tamsk..O"},
                    "dstree: Tamsk..O: not a well-formed name (-701)\n"},
        RefusalCase{"StreamGetWithoutAStream",
                    {"--tree", "@", "stream", "get", "Velder.OU.O", "Login Script", "-"},
                    "dstree: Velder.OU.O \"Login Script\": the object holds no value of this "
                    "stream attribute (-602)\n"},
        RefusalCase{"StreamGetOfAValueAttribute",
                    {"--tree", "@", "stream", "get", "Tamsk.OU.O", "Title", "-"},
                    "dstree: Tamsk.OU.O \"Title\": not a stream attribute (-715)\n"},
        RefusalCase{
            "StreamPutOfAMissingFile",
            {"--tree", "@", "stream", "put", "Tamsk.OU.O", "Login Script", "/nonexistent/x"},
            "dstree: /nonexistent/x: No such file or directory\n"},
        // A folder opens like a file; reading it must give a message, not an exception.
        RefusalCase{
            "LoadOfAFolder", {"--tree", "@", "load", "/"}, "dstree: /: is a folder, not a file\n"},
        RefusalCase{"StreamPutOfAFolder",
                    {"--tree", "@", "stream", "put", "Tamsk.OU.O", "Login Script", "/"},
                    "dstree: /: is a folder, not a file\n"},
        RefusalCase{"NoCommand",
                    {"--tree", "@"},
                    "dstree: no command given; the commands are init, load, dump, schema, "
                    "stream, backup, check and resolve (see dstree --help)\n"},
        RefusalCase{"UnknownCommand",
                    {"--tree", "@", "dmup", "Tamsk.OU.O"},
                    "dstree: unknown command \"dmup\"; the commands are init, load, dump, schema, "
                    "stream, backup, check and resolve (see dstree --help)\n"},
        RefusalCase{"UnknownStreamCommand",
                    {"--tree", "@", "stream", "cat", "Tamsk.OU.O", "Login Script", "-"},
                    "dstree: stream: unknown command \"cat\"; the commands are get and put (see "
                    "dstree --help)\n"},
        RefusalCase{"NoStreamCommand",
                    {"--tree", "@", "stream"},
                    "dstree: stream: no command given; the commands are get and put (see dstree "
                    "--help)\n"},
        RefusalCase{"UnknownOption",
                    {"--tree", "@", "--force"},
                    "dstree: unknown option \"--force\" (see dstree --help)\n"},
        RefusalCase{"LoadWithoutFile",
                    {"--tree", "@", "load"},
                    "dstree: FILE is required (see dstree --help)\n"},
        RefusalCase{"ExtraWordAfterSchema",
                    {"--tree", "@", "schema", "Title"},
                    "dstree: The following argument was not expected: Title (see dstree "
                    "--help)\n"}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST(DstreeStoreTest, PrintsItsVersion) {
  const DstreeResult result = Dstree({"--version"});
  EXPECT_EQ(result.status, 0);
  // The version is spelled out here, so raising it in dstree means changing this line as well.
  EXPECT_EQ(result.out, "dstree 0.3.0\n");
  EXPECT_EQ(result.err, "");
}

// Without --tree and without any setting there is no store to name; the message carries
// one prefix like every other.
TEST(DstreeStoreTest, NoStoreNamedIsSaidOnce) {
  const DstreeResult result = Dstree({"dump"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err,
            "dstree: no store is named: give --tree PATH, or set DSVALCPY_TREE or HOME (-801)\n");
}

TEST(DstreeStoreTest, AMissingStoreIsNamedAndNotCreated) {
  TempFolder folder;
  // A dump must not create the store as a side effect: the message points to init, and the folder
  // stays empty.
  const DstreeResult result = Dstree({"--tree", folder / "tree.db", "dump"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "dstree: " + (folder / "tree.db") +
                            ": there is no store here (make one with: dstree init) (-802)\n");
  EXPECT_TRUE(Snapshot(folder.path()).empty());
}

// An empty --tree names no file: taken for "not given", init would make the per-user store.
TEST(DstreeStoreTest, AnEmptyTreePathIsRefusedAndTheDefaultStoreIsNotMade) {
  TempFolder home;
  trees::RunSettings settings;
  // Points the per-user default into an empty temporary folder, which calling RunDstree directly
  // makes possible. A store made by mistake would show up there and not in the real home folder.
  settings.home = home.path();
  platform::posix::PosixFileSystem files;
  platform::posix::PosixModuleLoader modules;
  platform::posix::PosixSockets sockets;
  // init would create the default store and dump would look for it, so both must stop at the empty
  // path first.
  for (const char* command : {"init", "dump"}) {
    std::vector<const char*> argv{"dstree", "--tree", "", command};
    // New streams for each command, so that one command's message cannot be counted as the
    // other's.
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(RunDstree(static_cast<int>(argv.size()), argv.data(), settings,
                        {files, modules, sockets, ""}, in, out, err),
              1)
        << command;
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "dstree: --tree: an empty path names no store\n");
    // The message alone is not enough: init could complain and still have made the store.
    EXPECT_TRUE(Snapshot(home.path()).empty()) << command;
  }
}

TEST(DstreeStoreTest, AFileThatIsNoStoreIsNamedAndLeftAlone) {
  TempFolder folder;
  WriteFile(folder / "notes.txt", "my notes");
  const auto before = Snapshot(folder.path());
  // The same file serves as store and as tree file. The message speaks of the store, not of
  // invalid JSON, so the store is checked before the contents of the tree file are judged.
  const DstreeResult result =
      Dstree({"--tree", folder / "notes.txt", "load", folder / "notes.txt"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "dstree: " + (folder / "notes.txt") + ": this file is not a dsvalcpy store (-804)\n");
  // The snapshot holds contents as well as names, so both an altered file and an extra one next to
  // it would show.
  EXPECT_EQ(Snapshot(folder.path()), before);
}

// A tree file that load must refuse as a whole, with the reason expected between the file's path
// and the closing "nothing was loaded".
struct BadTree {
  const char* name;
  std::string text;
  std::string problem;   // what follows "dstree: FILE: "
  bool replace = false;  // loaded with --replace
};

// Names the case in failure messages.
void PrintTo(const BadTree& c, std::ostream* os) { *os << c.name; }

// Starts each case from the base tree, so the store already holds Tamsk, Velder and their
// containers when the bad file arrives.
class DstreeLoadTest : public DstreeTest, public testing::WithParamInterface<BadTree> {};

// Whatever is wrong, and wherever in the file: one message, status 1, and the store holds
// what it held, stream files included.
TEST_P(DstreeLoadTest, RefusesTheWholeFileAndLeavesTheStoreAsItWas) {
  const std::string before = DumpAll();
  // The dump shows the content of streams but not stray files, so the stream folder is compared
  // separately; a stream written for an earlier good object must not be left there.
  const auto streamsBefore = Snapshot(store::StreamFolderOf(tree_));
  const std::string file = folder_ / "bad.json";
  WriteFile(file, GetParam().text);

  std::string problem = GetParam().problem;
  // The mark stands for the folder of the tree file, against which a relative stream path is
  // resolved: "x.txt" named in bad.json is looked for as this folder followed by /x.txt. One
  // replacement is enough, as no case has the mark twice.
  if (const std::size_t at = problem.find('@'); at != std::string::npos) {
    problem.replace(at, 1, folder_.path());
  }

  // With --replace, names held by the store are allowed, so those cases get past that check and
  // fail for another reason.
  const DstreeResult result =
      GetParam().replace ? Run({"load", "--replace", file}) : Run({"load", file});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "dstree: " + file + ": " + problem + "; nothing was loaded\n");
  EXPECT_EQ(DumpAll(), before);
  EXPECT_EQ(Snapshot(store::StreamFolderOf(tree_)), streamsBefore);
}

// Adds to the given objects a schema with one integer and one octet-string attribute, which the
// built-in schema lacks; the cases about whole numbers, ranges and base64 need them.
std::string Objects(const std::string& objects) {
  return R"({"schema": [{"name": "Badge Number", "syntax": "integer"},
                        {"name": "Employee Badge", "syntax": "octet-string"}],
             "objects": [)" +
         objects + "]}";
}

// One good object with a stream, loaded before the bad one.
std::string AfterAGoodOne(const std::string& bad) {
  // CN=Pollex has no container to look for and its values are valid, so the refusal comes from
  // what follows. Its stream and integer give the load something to take in before the error,
  // which must then leave no trace. DuplicateNameInTheFile repeats this name in another case.
  return Objects(R"({"name": "CN=Pollex", "class": "User",
                     "attributes": {"Login Script": [{"stream": {"base64": "T25l"}}],
                                    "Badge Number": [7]}}, )" +
                 bad);
}

// Start of the message for a bad attribute. CN=Velder2 is not in the store while its container
// OU=OU.O=O is, so the name passes and the attribute is what fails.
const std::string kVelderAt = "object \"CN=Velder2.OU=OU.O=O\": attribute ";

// A replacement of Tamsk, whose stream and title change, before the bad object.
std::string AfterAReplacement(const std::string& bad) {
  // Carries no schema, as the attributes used are built in. The replacement would also change
  // Tamsk's class, so a store that kept it after meeting the bad object would differ both in its
  // dump and in its stream folder.
  return R"({"objects": [{"name": "CN=Tamsk.OU=OU.O=O", "class": "Contractor",
                          "attributes": {"Login Script": [{"stream": {"base64": "TkVX"}}]}}, )" +
         bad + "]}";
}

// Values and schema entries are counted from 1 in the messages: in ["Lead", 5] the 5 is value 2.
// Integers must fit 32 bits with a sign, so 2147483648, one above the largest, is refused. "AAE"
// is bad base64 for want of its fourth character. The parse error stands at column 14 because the
// text ends after 13 characters. Containers may come from the store or the file but must match by
// type too: CN=OU.O=O does not find OU=OU.O=O. The cases that end in true use --replace.
INSTANTIATE_TEST_SUITE_P(
    Files, DstreeLoadTest,
    testing::Values(
        BadTree{"NotJson", R"({"objects": [)",
                "not valid JSON: parse error at line 1, column 14: syntax error while parsing "
                "value - unexpected end of input; expected '[', '{', or a literal"},
        BadTree{"NotAnObject", "[]", "a tree file is a JSON object"},
        BadTree{"MisspeltKey", R"({"objects": [], "shema": []})",
                "the tree file: unknown key \"shema\""},
        BadTree{"UnknownSyntax",
                R"({"schema": [{"name": "Badge", "syntax": "binary"}], "objects": []})",
                "schema entry 1 (\"Badge\"): unknown syntax \"binary\"; known are "
                "distinguished-name, case-exact-string, case-ignore-string, telephone-number, "
                "class-name, integer, octet-string, stream"},
        BadTree{"SchemaAgainstTheBuiltIn",
                R"({"schema": [{"name": "title", "syntax": "integer"}], "objects": []})",
                "schema entry \"title\": \"Title\" is already of syntax case-ignore-string"},
        BadTree{"NumberForText", AfterAGoodOne(R"({"name": "CN=Velder2.OU=OU.O=O", "class": "User",
                                  "attributes": {"Title": ["Lead", 5]}})"),
                kVelderAt + "\"Title\", value 2 is not of syntax case-ignore-string"},
        BadTree{"TextForInteger", AfterAGoodOne(R"({"name": "CN=Velder2.OU=OU.O=O", "class": "User",
                                  "attributes": {"Badge Number": ["7"]}})"),
                kVelderAt + "\"Badge Number\", value 1 is not of syntax integer"},
        BadTree{"FractionForInteger",
                AfterAGoodOne(R"({"name": "CN=Velder2.OU=OU.O=O", "class": "User",
                                  "attributes": {"Badge Number": [7.5]}})"),
                kVelderAt + "\"Badge Number\", value 1: an integer must be a whole number"},
        BadTree{"IntegerTooLarge",
                AfterAGoodOne(R"({"name": "CN=Velder2.OU=OU.O=O", "class": "User",
                                  "attributes": {"Badge Number": [2147483648]}})"),
                kVelderAt + "\"Badge Number\", value 1 does not fit a 32-bit signed integer"},
        BadTree{"OctetsForText", AfterAGoodOne(R"({"name": "CN=Velder2.OU=OU.O=O", "class": "User",
                                  "attributes": {"Title": [{"base64": "AA=="}]}})"),
                kVelderAt + "\"Title\", value 1 is not of syntax case-ignore-string"},
        BadTree{"BadBase64", AfterAGoodOne(R"({"name": "CN=Velder2.OU=OU.O=O", "class": "User",
                                  "attributes": {"Employee Badge": [{"base64": "AAE"}]}})"),
                kVelderAt + "\"Employee Badge\", value 1: not valid base64"},
        BadTree{"TextForStream", AfterAGoodOne(R"({"name": "CN=Velder2.OU=OU.O=O", "class": "User",
                                  "attributes": {"Login Script": ["One"]}})"),
                kVelderAt + "\"Login Script\", value 1 is not of syntax stream"},
        BadTree{"StreamForText", AfterAGoodOne(R"({"name": "CN=Velder2.OU=OU.O=O", "class": "User",
                                  "attributes": {"Title": [{"stream": {"base64": ""}}]}})"),
                kVelderAt + "\"Title\", value 1 is not of syntax case-ignore-string"},
        BadTree{"TwoStreams", AfterAGoodOne(R"({"name": "CN=Velder2.OU=OU.O=O", "class": "User",
                                  "attributes": {"Login Script": [{"stream": {"base64": ""}},
                                                                  {"stream": {"base64": ""}}]}})"),
                kVelderAt + "\"Login Script\" holds one stream, not 2"},
        BadTree{"MissingStreamFile",
                AfterAGoodOne(R"({"name": "CN=Velder2.OU=OU.O=O", "class": "User",
                                  "attributes": {"Login Script": [{"stream": {"file": "x.txt"}}]}})"),
                kVelderAt + "\"Login Script\", value 1: stream: cannot read @/x.txt"},
        BadTree{"StreamFileIsAFolder",
                AfterAGoodOne(R"({"name": "CN=Velder2.OU=OU.O=O", "class": "User",
                                  "attributes": {"Login Script": [{"stream": {"file": "/"}}]}})"),
                kVelderAt + "\"Login Script\", value 1: stream: cannot read /"},
        BadTree{"NulInText", AfterAGoodOne(R"({"name": "CN=Velder2.OU=OU.O=O", "class": "User",
                                  "attributes": {"Title": ["a\u0000b"]}})"),
                kVelderAt + "\"Title\", value 1 holds a NUL byte"},
        BadTree{"DuplicateValue", AfterAGoodOne(R"({"name": "CN=Velder2.OU=OU.O=O", "class": "User",
                                  "attributes": {"Title": ["Lead", "Lead"]}})"),
                kVelderAt + "\"Title\", value 2 is given twice"},
        BadTree{"AttributeTwiceInAnotherCase",
                AfterAGoodOne(R"({"name": "CN=Velder2.OU=OU.O=O", "class": "User",
                                  "attributes": {"Title": ["Lead"], "TITLE": ["Lead"]}})"),
                kVelderAt + "\"TITLE\" is given twice"},
        BadTree{"UnknownAttribute",
                AfterAGoodOne(R"({"name": "CN=Velder2.OU=OU.O=O", "class": "User",
                                  "attributes": {"Nickname": ["V"]}})"),
                kVelderAt + "\"Nickname\" is not in the schema"},
        BadTree{"DuplicateNameInTheFile",
                AfterAGoodOne(R"({"name": "cn=POLLEX", "class": "User"})"),
                "object \"cn=POLLEX\": the name is used twice in the file"},
        BadTree{"NameAlreadyInTheStore",
                AfterAGoodOne(R"({"name": ".cn=tamsk.OU=OU.O=O", "class": "User"})"),
                "object \".cn=tamsk.OU=OU.O=O\": the store holds this object already, as "
                "\"CN=Tamsk.OU=OU.O=O\" (load --replace replaces it)"},
        BadTree{"ContainerMissing",
                AfterAGoodOne(R"({"name": "CN=Velder2.OU=Elsewhere.O=O", "class": "User"})"),
                "object \"CN=Velder2.OU=Elsewhere.O=O\": its container \"OU=Elsewhere.O=O\" is "
                "neither in the store nor in the file"},
        BadTree{"ContainerOfAnotherType",
                AfterAGoodOne(R"({"name": "CN=Velder2.CN=OU.O=O", "class": "User"})"),
                "object \"CN=Velder2.CN=OU.O=O\": its container \"CN=OU.O=O\" is neither in "
                "the store nor in the file"},
        BadTree{"EmptyComponent", AfterAGoodOne(R"({"name": "CN=Velder2..O=O", "class": "User"})"),
                "object \"CN=Velder2..O=O\" is not a well-formed name (objects are named by "
                "typed distinguished names, such as CN=Name.O=Org)"},
        BadTree{"TypeWithoutValue", AfterAGoodOne(R"({"name": "CN=.O=O", "class": "User"})"),
                "object \"CN=.O=O\" is not a well-formed name (objects are named by typed "
                "distinguished names, such as CN=Name.O=Org)"},
        BadTree{"TypelessName", AfterAGoodOne(R"({"name": "Velder2.OU.O", "class": "User"})"),
                "object \"Velder2.OU.O\" is not a well-formed name (objects are named by typed "
                "distinguished names, such as CN=Name.O=Org)"},
        BadTree{"NoClass", AfterAGoodOne(R"({"name": "CN=Velder2.OU=OU.O=O"})"),
                "object \"CN=Velder2.OU=OU.O=O\": \"class\" must be a string"},
        BadTree{"EmptyClass", AfterAGoodOne(R"({"name": "CN=Velder2.OU=OU.O=O", "class": ""})"),
                "object \"CN=Velder2.OU=OU.O=O\": not a valid class name: \"\""},
        BadTree{"ValuesNotAList", AfterAGoodOne(R"({"name": "CN=Velder2.OU=OU.O=O", "class": "User",
                                  "attributes": {"Title": "Lead"}})"),
                kVelderAt + "\"Title\": its values must be a list"},
        BadTree{"ReplacementThenBadValue",
                AfterAReplacement(R"({"name": "CN=Velder.OU=OU.O=O", "class": "User",
                                      "attributes": {"Title": [7]}})"),
                "object \"CN=Velder.OU=OU.O=O\": attribute \"Title\", value 1 is not of syntax "
                "case-ignore-string",
                true},
        BadTree{"ReplacementGivenTwice",
                AfterAReplacement(R"({"name": "cn=tamsk.ou=ou.o=o", "class": "User"})"),
                "object \"cn=tamsk.ou=ou.o=o\": the name is used twice in the file", true},
        BadTree{"ReplacementThenContainerMissing",
                AfterAReplacement(R"({"name": "CN=Velder.OU=Gone.O=O", "class": "User"})"),
                "object \"CN=Velder.OU=Gone.O=O\": its container \"OU=Gone.O=O\" is neither in "
                "the store nor in the file",
                true},
        BadTree{"MalformedContext", R"({"context": "OU=..O=O", "objects": []})",
                "context \"OU=..O=O\" is not a well-formed name"}),
    [](const testing::TestParamInfo<BadTree>& info) { return info.param.name; });

}  // namespace
}  // namespace dsvalcpy::dstree
