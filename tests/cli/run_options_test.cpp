#include "cli/run_options.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "client/syntax_ids.h"
#include "tests/fakes/captured_output.h"

namespace dsvalcpy::cli {
namespace {

struct DryRunSettingCase {
  const char* label;
  std::optional<std::string> setting;
  int status;
  bool dryRun;
  std::string output;
};

void PrintTo(const DryRunSettingCase& c, std::ostream* out) { *out << c.label; }

class DryRunSettingTest : public ::testing::TestWithParam<DryRunSettingCase> {};

TEST_P(DryRunSettingTest, OnlyOneAsksForAPreviewAndAnyOtherValueIsRefused) {
  const DryRunSettingCase& c = GetParam();
  RunSettings settings;
  settings.dryRun = c.setting;
  fakes::CapturedOutput output;
  sync::RunOptions options;
  options.dryRun = !c.dryRun;

  EXPECT_EQ(ReadRunOptions(settings, output, options), c.status);

  EXPECT_EQ(output.Text(), c.output);
  if (c.status == 0) {
    EXPECT_EQ(options.dryRun, c.dryRun);
    EXPECT_EQ(options.valueFormOf, &ValueFormOf);
  }
}

constexpr const char* kRefusedYes =
    "Error! DSVALCPY_DRY_RUN is \"yes\": 1 asks for a preview, unset it for a real run.\n";

INSTANTIATE_TEST_SUITE_P(
    Values, DryRunSettingTest,
    ::testing::Values(
        DryRunSettingCase{"unset", std::nullopt, 0, false, ""},
        DryRunSettingCase{"empty", "", 0, false, ""}, DryRunSettingCase{"one", "1", 0, true, ""},
        DryRunSettingCase{"yes", "yes", 1, false, kRefusedYes},
        DryRunSettingCase{"zero", "0", 1, false,
                          "Error! DSVALCPY_DRY_RUN is \"0\": 1 asks for a preview, unset it for "
                          "a real run.\n"},
        DryRunSettingCase{"one_and_a_blank", "1 ", 1, false,
                          "Error! DSVALCPY_DRY_RUN is \"1 \": 1 asks for a preview, unset it for "
                          "a real run.\n"},
        DryRunSettingCase{"control_bytes_escaped", "1\nSuccess!", 1, false,
                          "Error! DSVALCPY_DRY_RUN is \"1\\nSuccess!\": 1 asks for a preview, "
                          "unset it for a real run.\n"}));

TEST(ValueFormOfTest, GivesEachSyntaxOfTheLibraryItsForm) {
  EXPECT_EQ(ValueFormOf(client::kSyntaxDistinguishedName), sync::ValueForm::kText);
  EXPECT_EQ(ValueFormOf(client::kSyntaxCaseExactString), sync::ValueForm::kText);
  EXPECT_EQ(ValueFormOf(client::kSyntaxCaseIgnoreString), sync::ValueForm::kText);
  EXPECT_EQ(ValueFormOf(client::kSyntaxTelephoneNumber), sync::ValueForm::kText);
  EXPECT_EQ(ValueFormOf(client::kSyntaxClassName), sync::ValueForm::kText);
  EXPECT_EQ(ValueFormOf(client::kSyntaxInteger), sync::ValueForm::kInteger);
  EXPECT_EQ(ValueFormOf(client::kSyntaxOctetString), sync::ValueForm::kOctets);
  EXPECT_EQ(ValueFormOf(client::kSyntaxStream), sync::ValueForm::kStream);
  EXPECT_EQ(ValueFormOf(0), sync::ValueForm::kOther);
  EXPECT_EQ(ValueFormOf(99), sync::ValueForm::kOther);
}

}  // namespace
}  // namespace dsvalcpy::cli
