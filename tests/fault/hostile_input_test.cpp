// Names and attribute names a careless or hostile caller might type: SQL metacharacters,
// path pieces, control characters, invalid UTF-8, only dots, the longest names the command
// takes and one more. Each is a name like any other: no such object, a malformed name, or
// (for an attribute) one the store does not know, whose clearing removes nothing; only a
// name too long or holding a control byte is refused before the store is opened. Nothing
// crashes, nothing is made beside the store, the store is unchanged, and every run prints
// exactly one line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fault/fault_support.h"
#include "tests/support/e2e_support.h"

namespace dsvalcpy::testing_fault {
namespace {

using testing_e2e::ProcessResult;
using testing_e2e::TestStore;

// How the client library takes a name as an object name.
enum class AsObject {
  kNoSuchObject,   // well-formed, and no object has it: -601
  kMalformed,      // an empty component, a type without a value, ...: -701
  kTooLongForCli,  // over the command line's 259 characters
  kControlByte,    // holds a byte from 0x00 to 0x1F or 0x7F: refused by the command line
};

struct Hostile {
  const char* label;
  std::string text;
  AsObject asObject;
  const char* shown = "";  // for kControlByte: the name as the refusal shows it
};

void PrintTo(const Hostile& hostile, std::ostream* out) { *out << hostile.label; }

const std::vector<Hostile>& HostileNames() {
  static const std::vector<Hostile> names = {
      {"sql_quote", "Tamsk'; DROP TABLE objects; --", AsObject::kNoSuchObject},
      {"sql_union", "x' UNION SELECT id, name, syntax_id FROM attribute_schema --",
       AsObject::kNoSuchObject},
      {"sql_like_wildcards", "%_%", AsObject::kNoSuchObject},
      {"sql_typed_quote", "CN=Tam'sk\"; DELETE FROM attribute_values;--", AsObject::kNoSuchObject},
      {"path_parent", "../../etc/passwd", AsObject::kMalformed},
      {"path_inside", "a/../../b", AsObject::kMalformed},
      {"path_stream_id", "1", AsObject::kNoSuchObject},
      {"path_absolute", "/etc/passwd", AsObject::kNoSuchObject},
      {"control_characters", "Tam\x01sk\x1b[2J\r\n", AsObject::kControlByte,
       "Tam\\x01sk\\x1b[2J\\r\\n"},
      {"tab_and_delete", "\tTamsk\x7f", AsObject::kControlByte, "\\tTamsk\\x7f"},
      // A line end followed by a line of the command's own: refused, so that no script
      // reading the output can be told that a run succeeded.
      {"forged_success_line", "Nope\nSuccess! Synchronized: x \"Title\" -> y",
       AsObject::kControlByte, "Nope\\nSuccess! Synchronized: x \"Title\" -> y"},
      {"invalid_utf8", "\xff\xfe\xc3\x28\xa0\xa1", AsObject::kNoSuchObject},
      {"overlong_utf8_dot",
       "Tamsk\xc0\xae"
       "OU",
       AsObject::kNoSuchObject},
      {"only_dot", ".", AsObject::kMalformed},
      {"only_dots", "....", AsObject::kMalformed},
      {"empty", "", AsObject::kMalformed},
      {"type_without_value", "CN=.OU=OU.O=O", AsObject::kMalformed},
      {"format_directives", "%s%n%x%d", AsObject::kNoSuchObject},
      {"longest_name", std::string(259, 'a'), AsObject::kNoSuchObject},
      {"one_too_long", std::string(260, 'a'), AsObject::kTooLongForCli},
  };
  return names;
}

constexpr const char* kSource = "Tamsk.OU.O";
constexpr const char* kDestination = "Velder.OU.O";

class HostileInput : public ::testing::TestWithParam<Hostile> {
 protected:
  void SetUp() override { store_.Make({ReadFile(DSVALCPY_SAMPLE_TREE)}); }

  // Runs dsvalcpy and checks that neither the store nor its folder changed.
  ProcessResult RunUnchanged(const std::vector<std::string>& arguments) {
    const auto before = SnapshotFolder(store_.folder());
    const ProcessResult result = store_.Dsvalcpy(arguments);
    EXPECT_EQ(SnapshotFolder(store_.folder()), before) << "the run changed the store";
    EXPECT_EQ(IntegrityCheck(store_.path()), "ok");
    return result;
  }

  // The line a refused object name gives in the class check, which reads the source's
  // information first and then the destination's.
  static std::string ObjectLine(const Hostile& hostile, const char* description) {
    if (hostile.asObject == AsObject::kTooLongForCli) {
      return std::string("Error! ") + description + " is longer than 259 characters.\n";
    }
    if (hostile.asObject == AsObject::kControlByte) return ControlByteLine(hostile, description);
    const int code = hostile.asObject == AsObject::kNoSuchObject ? -601 : -701;
    return "Error! " + hostile.text + " -NWDSReadObjectInfo returned " + std::to_string(code) +
           ".\n";
  }

  static std::string ControlByteLine(const Hostile& hostile, const char* description) {
    return std::string("Error! ") + description + " holds a control character: \"" + hostile.shown +
           "\".\n";
  }

  TestStore store_;
};

// One store serves all three positions: each run must leave it as it was.
TEST_P(HostileInput, IsANameLikeAnyOtherAsSourceDestinationOrAttribute) {
  const Hostile& hostile = GetParam();

  ProcessResult result = RunUnchanged({hostile.text, kDestination, "Title"});
  EXPECT_EQ(result.out, ObjectLine(hostile, "Source object name"));
  EXPECT_EQ(result.status, 1);

  result = RunUnchanged({kSource, hostile.text, "Title"});
  EXPECT_EQ(result.out, ObjectLine(hostile, "Destination object name"));
  EXPECT_EQ(result.status, 1);

  // As an attribute name the store does not know: the read refuses it, and nothing is
  // changed.
  result = RunUnchanged({kSource, kDestination, hostile.text});
  if (hostile.asObject == AsObject::kTooLongForCli) {
    EXPECT_EQ(result.out, "Error! Attribute name is longer than 259 characters.\n");
    EXPECT_EQ(result.status, 1);
  } else if (hostile.asObject == AsObject::kControlByte) {
    EXPECT_EQ(result.out, ControlByteLine(hostile, "Attribute name"));
    EXPECT_EQ(result.status, 1);
  } else if (hostile.text.empty()) {
    // No attribute has an empty name: the read request refuses it.
    EXPECT_EQ(result.out, std::string("Error! ") + kSource + " -NWDSPutAttrName returned -706.\n");
    EXPECT_EQ(result.status, 1);
  } else {
    EXPECT_EQ(result.out, std::string("Error! ") + kSource + " -NWDSRead returned -719.\n");
    EXPECT_EQ(result.status, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Names, HostileInput, ::testing::ValuesIn(HostileNames()),
                         [](const ::testing::TestParamInfo<Hostile>& info) {
                           return std::string(info.param.label);
                         });

}  // namespace
}  // namespace dsvalcpy::testing_fault
