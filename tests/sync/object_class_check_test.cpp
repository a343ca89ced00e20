#include "sync/object_class_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "directory/result_codes.h"
#include "tests/fakes/fake_platform.h"

namespace dsvalcpy::sync {
namespace {

using fakes::FakePlatform;

sync::SyncRequest Request(const char* source, const char* destination) {
  sync::SyncRequest request;
  std::strcpy(request.sourceName, source);
  std::strcpy(request.destinationName, destination);
  std::strcpy(request.attributeName, "Title");
  return request;
}

class ObjectClassCheckTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(fake.client.NWDSCreateContextHandle(context), 0); }

  int Check(const char* source, const char* destination) {
    const sync::SyncRequest request = Request(source, destination);
    return CheckObjectClasses(fake.platform, context, request, sameObject);
  }

  // The objects whose information the check asked for, in order.
  std::vector<std::string> ObjectsRead() const {
    std::vector<std::string> names;
    for (const fakes::Call& call : fake.client.CallsNamed("NWDSReadObjectInfo")) {
      names.push_back(call.args.at(1));
    }
    return names;
  }

  FakePlatform fake;
  directory::ContextHandle context = 0;
  bool sameObject = true;
};

struct ClassCase {
  const char* label;
  std::string sourceClass;
  std::string destinationClass;
  bool same;
};

void PrintTo(const ClassCase& c, std::ostream* out) { *out << c.label; }

class ClassComparisonTest : public ObjectClassCheckTest,
                            public ::testing::WithParamInterface<ClassCase> {};

TEST_P(ClassComparisonTest, PassesOnlyTheSameClassAndOtherwisePrintsTheClassMessage) {
  const ClassCase& c = GetParam();
  fake.client.AddObject("Tamsk", c.sourceClass, "CN=Tamsk.OU=Sales.O=Org");
  fake.client.AddObject("Velder", c.destinationClass, "CN=Velder.OU=Sales.O=Org");

  const int status = Check("Tamsk", "Velder");

  EXPECT_EQ(ObjectsRead(), (std::vector<std::string>{"\"Tamsk\"", "\"Velder\""}));
  if (c.same) {
    EXPECT_EQ(status, 0);
    EXPECT_EQ(fake.output.Text(), "");
    EXPECT_FALSE(sameObject);
  } else {
    EXPECT_EQ(status, 1);
    // The names as typed, not the distinguished names the directory gave back.
    EXPECT_EQ(fake.output.Text(), "Error! Object classes are different. Tamsk is class: '" +
                                      c.sourceClass + "'.  Velder is class: '" +
                                      c.destinationClass + "'.\n");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClassComparisonTest,
    ::testing::Values(ClassCase{"identical", "User", "User", true},
                      ClassCase{"ascii_case_differs", "User", "USER", true},
                      ClassCase{"ascii_case_differs_both_ways", "oRGANIZATIONAL uNIT",
                                "Organizational Unit", true},
                      ClassCase{"other_class", "User", "Group", false},
                      ClassCase{"prefix_only", "User", "Use", false},
                      ClassCase{"trailing_blank_is_kept", "User ", "User", false},
                      // Bytes next to the capitals that a careless fold (setting bit 0x20)
                      // would take for letters.
                      ClassCase{"at_sign_and_backquote", "A@", "a`", false},
                      ClassCase{"brackets_and_braces", "[Set]", "{set}", false},
                      // A capital outside ASCII, in UTF-8 and as one Latin-1 byte: no
                      // folding by any locale.
                      ClassCase{"utf8_capital_outside_ascii", "\xC3\x84gent", "\xC3\xA4gent",
                                false},
                      ClassCase{"latin1_capital_outside_ascii", "\xC4gent", "\xE4gent", false}),
    [](const ::testing::TestParamInfo<ClassCase>& info) { return std::string(info.param.label); });

TEST_F(ObjectClassCheckTest, MissingSourceStopsBeforeTheDestinationIsRead) {
  fake.client.AddObject("Velder", "User");

  EXPECT_EQ(Check("Tamsk", "Velder"), 1);

  EXPECT_EQ(fake.output.Text(), "Error! Tamsk -NWDSReadObjectInfo returned -601.\n");
  EXPECT_EQ(ObjectsRead(), (std::vector<std::string>{"\"Tamsk\""}));
}

TEST_F(ObjectClassCheckTest, MissingDestinationIsReportedWithTheDestinationName) {
  fake.client.AddObject("Tamsk", "User");

  EXPECT_EQ(Check("Tamsk", "Velder"), 1);

  EXPECT_EQ(fake.output.Text(), "Error! Velder -NWDSReadObjectInfo returned -601.\n");
  EXPECT_EQ(ObjectsRead(), (std::vector<std::string>{"\"Tamsk\"", "\"Velder\""}));
}

TEST_F(ObjectClassCheckTest, ClassNameWithoutTerminatorIsCutAtTheEndOfItsBuffer) {
  // The library fills all 68 bytes of the field without a NUL; the copy keeps 67 of them
  // and terminates them, and nothing is read past the field (the sanitizer build would
  // catch it).
  fake.client.AddObject("Tamsk", "User");
  fake.client.AddObject("Velder", "Group");
  fake.client.SetRawBaseClass("Tamsk", std::string(directory::kClassNameBytes, 'C'));

  EXPECT_EQ(Check("Tamsk", "Velder"), 1);

  EXPECT_EQ(fake.output.Text(), "Error! Object classes are different. Tamsk is class: '" +
                                    std::string(directory::kClassNameBytes - 1, 'C') +
                                    "'.  Velder is class: 'Group'.\n");
}

TEST_F(ObjectClassCheckTest, ClassNamesCutAtTheSameLengthCompareEqual) {
  // Two unterminated fields that differ only in their last byte: what lies past the 67
  // bytes kept is not part of the name.
  fake.client.AddObject("Tamsk", "User");
  fake.client.AddObject("Velder", "User");
  fake.client.SetRawBaseClass("Tamsk", std::string(directory::kClassNameBytes - 1, 'C') + "x");
  fake.client.SetRawBaseClass("Velder", std::string(directory::kClassNameBytes - 1, 'c') + "y");

  EXPECT_EQ(Check("Tamsk", "Velder"), 0);
  EXPECT_EQ(fake.output.Text(), "");
}

TEST_F(ObjectClassCheckTest, ControlBytesInTheDirectorysClassNamesAreShownEscaped) {
  // The classes are the directory's text, which no check of the command line has seen: a
  // line end in one must not start a line of its own. UTF-8 is kept as it is.
  fake.client.AddObject("Tamsk", "User\nSuccess! Synchronized: Tamsk \"Title\" -> Velder");
  fake.client.AddObject("Velder", "Gr\xc3\xbcppe\x1b[2J\t\r\x7f");

  EXPECT_EQ(Check("Tamsk", "Velder"), 1);

  EXPECT_EQ(fake.output.Text(),
            "Error! Object classes are different. Tamsk is class: 'User\\nSuccess! "
            "Synchronized: Tamsk \"Title\" -> Velder'.  Velder is class: "
            "'Gr\xc3\xbcppe\\x1b[2J\\t\\r\\x7f'.\n");
}

struct SameObjectCase {
  const char* label;
  std::string sourceDistinguishedName;
  std::string destinationDistinguishedName;
  bool sameObject;
};

void PrintTo(const SameObjectCase& c, std::ostream* out) { *out << c.label; }

class SameObjectTest : public ObjectClassCheckTest,
                       public ::testing::WithParamInterface<SameObjectCase> {};

TEST_P(SameObjectTest, TellsWhetherBothNamesLedToOneObject) {
  const SameObjectCase& c = GetParam();
  fake.client.AddObject("Tamsk", "User");
  fake.client.AddObject("Velder", "User");
  fake.client.SetRawDistinguishedName("Tamsk", c.sourceDistinguishedName);
  fake.client.SetRawDistinguishedName("Velder", c.destinationDistinguishedName);

  EXPECT_EQ(Check("Tamsk", "Velder"), 0);

  EXPECT_EQ(sameObject, c.sameObject);
  EXPECT_EQ(fake.output.Text(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SameObjectTest,
    ::testing::Values(
        SameObjectCase{"equal_names", std::string("CN=Tamsk.O=Org\0", 15),
                       std::string("CN=Tamsk.O=Org\0", 15), true},
        SameObjectCase{"other_objects", std::string("CN=Tamsk.O=Org\0", 15),
                       std::string("CN=Velder.O=Org\0", 16), false},
        SameObjectCase{"one_a_prefix_of_the_other", std::string("CN=Tamsk.O=Org\0", 15),
                       std::string("CN=Tamsk.O=Org2\0", 16), false},
        // Only an exact match skips the run; any doubt takes the ordinary path.
        SameObjectCase{"case_differs", std::string("CN=Tamsk.O=Org\0", 15),
                       std::string("cn=tamsk.o=org\0", 15), false},
        // A library that writes no name back proves nothing.
        SameObjectCase{"both_empty", std::string("\0", 1), std::string("\0", 1), false},
        // Names that fill the whole field without a terminator are compared within it.
        SameObjectCase{"unterminated_full_length",
                       std::string(directory::kDistinguishedNameBytes, 'N'),
                       std::string(directory::kDistinguishedNameBytes, 'N'), true}),
    [](const ::testing::TestParamInfo<SameObjectCase>& info) {
      return std::string(info.param.label);
    });

TEST_F(ObjectClassCheckTest, OneNameGivenTwiceIsTheSameObject) {
  fake.client.AddObject("Tamsk", "User", "CN=Tamsk.O=Org");

  EXPECT_EQ(Check("Tamsk", "Tamsk"), 0);

  EXPECT_TRUE(sameObject);
  EXPECT_EQ(ObjectsRead(), (std::vector<std::string>{"\"Tamsk\"", "\"Tamsk\""}));
}

}  // namespace
}  // namespace dsvalcpy::sync
