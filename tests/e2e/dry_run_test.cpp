// The built dsvalcpy with DSVALCPY_DRY_RUN against stores made with the built dstree: whole
// standard output, exit status, and the store's dump the same bytes before and after.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/e2e_support.h"
#include "tests/support/store_test_support.h"

namespace dsvalcpy::testing_e2e {
namespace {

// Binary mode keeps line ends as they are. A file that cannot be opened gives an empty string, not
// an error.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Beside the sample tree: integers, a value with control bytes, and more values than fit
// one change buffer with their add changes.
std::string ExtraTree() {
  std::string hundreds;
  for (int i = 0; i < 600; ++i) {
    // Each value is padded to exactly 100 bytes, whatever the width of its number: "Value 0 " has
    // 8 characters and gets 92 of 'v', "Value 599 " has 10 and gets 90. The prefix must stay
    // within 100, or the unsigned subtraction would wrap round.
    std::string value = "Value " + std::to_string(i) + " ";
    value += std::string(100 - value.size(), 'v');
    hundreds += (i > 0 ? ", \"" : "\"") + value + "\"";
  }
  return R"({"schema": [{"name": "Badge Number", "syntax": "integer"}],
   "objects": [
    {"name": "CN=Numbered.OU=OU.O=O", "class": "User",
     "attributes": {"Badge Number": [42, -7], "Description": ["Line\nSuccess! forged\u001b[2J"]}},
    {"name": "CN=Renumbered.OU=OU.O=O", "class": "User",
     "attributes": {"Badge Number": [-7, 1000]}},
    {"name": "CN=Hundreds.OU=OU.O=O", "class": "User", "attributes": {"Description": [)" +
         hundreds + R"(]}},
    {"name": "CN=Few.OU=OU.O=O", "class": "User", "attributes": {"Description": ["Keep me"]}}]})";
}

struct DryRunCase {
  const char* name;
  std::vector<std::string> arguments;
  std::string setting;  // DSVALCPY_DRY_RUN
  std::string out;
  int status;
};

// GoogleTest finds this overload by the argument's type. The suite below passes no name generator,
// so its tests are numbered by position, and this name is what tells a reader which case failed.
void PrintTo(const DryRunCase& c, std::ostream* os) { *os << c.name; }

class DsvalcpyDryRunTest : public testing::TestWithParam<DryRunCase> {
 protected:
  // Every case gets a store of its own, loaded with the sample tree first and the extra objects
  // after it.
  void SetUp() override { store_.Make({ReadFile(DSVALCPY_SAMPLE_TREE), ExtraTree()}); }

  TestStore store_;
};

TEST_P(DsvalcpyDryRunTest, PrintsThePreviewAndLeavesTheStoreAsItWas) {
  const DryRunCase& c = GetParam();
  // The dump is taken before the run and compared as text with the one taken after it, so a change
  // to anything the dump shows fails the case, also where the run ends in an error.
  const ProcessResult before = store_.Dstree({"dump"});
  ASSERT_EQ(before.status, 0) << before.err;

  const ProcessResult result =
      RunProgram(DSVALCPY_BINARY, c.arguments,
                 {{"DSVALCPY_TREE", store_.path()}, {"DSVALCPY_DRY_RUN", c.setting}});
  EXPECT_EQ(result.out, c.out);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.status, c.status);

  const ProcessResult after = store_.Dstree({"dump"});
  EXPECT_EQ(after.status, 0) << after.err;
  EXPECT_EQ(after.out, before.out);
}

// In the expected output "-" marks a value the destination would lose, "+" one it would gain and
// "=" one it has already. For the integers, a source of 42 and -7 over a destination of -7 and
// 1000 gives "= -7", "- 1000" and "+ 42". Streams and octets appear as a length and a hash, and
// control bytes as escapes, so each value keeps to one line. An attribute typed as "title" is
// printed as "Title", but one the source lacks is printed as typed. Failing cases print the error
// line alone, with no preview lines before it, and exit with 1.
INSTANTIATE_TEST_SUITE_P(
    Runs, DsvalcpyDryRunTest,
    testing::Values(
        DryRunCase{"text_values",
                   {".Tamsk.OU.O", "Velder.OU.O", "title"},
                   "1",
                   "- \"Trainee\"\n"
                   "+ \"Engineer\"\n"
                   "+ \"Team Lead\"\n"
                   "Dry run! Would synchronize: .Tamsk.OU.O \"Title\" -> Velder.OU.O\n",
                   0},
        DryRunCase{"stream",
                   {"Caddow", "Glimmerby", "Login Script"},
                   "1",
                   "- <stream 135 bytes, fnv1a-64 b659285247408285>\n"
                   "+ <stream 130 bytes, fnv1a-64 3a6009bb4fec3aea>\n"
                   "Dry run! Would synchronize: Caddow \"Login Script\" -> Glimmerby\n",
                   0},
        DryRunCase{"octets",
                   {"Tamsk.OU.O", "Velder.OU.O", "Employee Badge"},
                   "1",
                   "+ <octets 4 bytes, fnv1a-64 4475de7f98e17855>\n"
                   "Dry run! Would synchronize: Tamsk.OU.O \"Employee Badge\" -> Velder.OU.O\n",
                   0},
        DryRunCase{"integers_lost_kept_and_gained",
                   {"Numbered.OU.O", "Renumbered.OU.O", "badge number"},
                   "1",
                   "= -7\n"
                   "- 1000\n"
                   "+ 42\n"
                   "Dry run! Would synchronize: Numbered.OU.O \"Badge Number\" -> "
                   "Renumbered.OU.O\n",
                   0},
        DryRunCase{"control_bytes_escaped",
                   {"Numbered.OU.O", "Few.OU.O", "Description"},
                   "1",
                   "- \"Keep me\"\n"
                   "+ \"Line\\nSuccess! forged\\x1b[2J\"\n"
                   "Dry run! Would synchronize: Numbered.OU.O \"Description\" -> Few.OU.O\n",
                   0},
        DryRunCase{"source_lacks_the_attribute",
                   {"Tamsk.OU.O", "Pollex", "telephone number"},
                   "1",
                   "- \"+1 555 0101\"\n"
                   "- \"+1 555 0102\"\n"
                   "- \"+1 555 0103\"\n"
                   "Dry run! Would synchronize: Tamsk.OU.O \"telephone number\" -> Pollex\n",
                   0},
        DryRunCase{"same_object",
                   {"Tamsk.OU.O", ".CN=Tamsk.OU=OU.O=O", "Title"},
                   "1",
                   "Dry run! Would synchronize: Tamsk.OU.O \"Title\" -> .CN=Tamsk.OU=OU.O=O\n",
                   0},
        DryRunCase{"classes_differ",
                   {"Tamsk.OU.O", "OU.O", "Title"},
                   "1",
                   "Error! Object classes are different. Tamsk.OU.O is class: 'User'.  OU.O is "
                   "class: 'Organizational Unit'.\n",
                   1},
        DryRunCase{"unknown_attribute",
                   {"Pollex", "Rudmer", "Telephon Number"},
                   "1",
                   "Error! Pollex -NWDSRead returned -719.\n",
                   1},
        DryRunCase{"does_not_fit",
                   {"Hundreds.OU.O", "Few.OU.O", "Description"},
                   "1",
                   "Error! Few.OU.O -NWDSPutChange returned -711.\n",
                   1}));

TEST(DsvalcpyDryRunSettingTest, AnEmptyValueIsARealRun) {
  TestStore store;
  store.Make({ReadFile(DSVALCPY_SAMPLE_TREE)});
  // The expected content is built before the run by applying the copy to what the store holds, so
  // the last comparison shows both that Title was copied and that nothing else changed.
  store::TreeContent expected = store.Content();
  Synchronize(expected, "CN=Tamsk.OU=OU.O=O", "CN=Velder.OU=OU.O=O", "Title");

  // The variable is set but empty here, which has to behave like an unset one: the line begins
  // with "Success!" and the store changes.
  const ProcessResult result =
      RunProgram(DSVALCPY_BINARY, {".Tamsk.OU.O", "Velder.OU.O", "Title"},
                 {{"DSVALCPY_TREE", store.path()}, {"DSVALCPY_DRY_RUN", ""}});
  EXPECT_EQ(result.out, "Success! Synchronized: .Tamsk.OU.O \"Title\" -> Velder.OU.O\n");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(store.Content(), expected);
}

TEST(DsvalcpyDryRunSettingTest, AValueOtherThanOneIsRefusedBeforeTheStoreIsOpened) {
  // The setting is compared as a whole: " 1" with its leading blank is refused just as "yes" is.
  for (const std::string value : {"0", "yes", "true", " 1"}) {
    // No store exists at this path. A run that opened the store first would report that failure
    // instead, so getting the message about the setting proves the order of the two checks.
    const ProcessResult result =
        RunProgram(DSVALCPY_BINARY, {"Caddow", "Glimmerby", "Login Script"},
                   {{"DSVALCPY_TREE", "/nonexistent/tree.db"}, {"DSVALCPY_DRY_RUN", value}});
    EXPECT_EQ(result.out, "Error! DSVALCPY_DRY_RUN is \"" + value +
                              "\": 1 asks for a preview, unset it for a real run.\n");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.status, 1);
  }
}

}  // namespace
}  // namespace dsvalcpy::testing_e2e
