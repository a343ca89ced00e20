#include "directory/error_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/fakes/captured_output.h"

namespace dsvalcpy::directory {
namespace {

struct ErrorLineCase {
  const char* label;
  const char* name;
  const char* call;
  ResultCode code;
  std::string line;
};

void PrintTo(const ErrorLineCase& c, std::ostream* out) { *out << c.label; }

class ErrorLineTest : public ::testing::TestWithParam<ErrorLineCase> {};

TEST_P(ErrorLineTest, WritesTheWholeLineOnce) {
  const ErrorLineCase& c = GetParam();
  fakes::CapturedOutput output;
  PrintErrorLine(output, c.name, c.call, c.code);
  EXPECT_EQ(output.Text(), c.line);
  // The line is only written; handing it to the system is the run's decision.
  EXPECT_EQ(output.Flushes(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ErrorLineTest,
    ::testing::Values(
        ErrorLineCase{"NegativeCode", "Tamsk", "NWDSModifyObject", -601,
                      "Error! Tamsk -NWDSModifyObject returned -601.\n"},
        ErrorLineCase{"RunTimeCall", ".CN=Velder.OU=Sales.O=Acme", "_open_osfhandle", -1,
                      "Error! .CN=Velder.OU=Sales.O=Acme -_open_osfhandle returned -1.\n"},
        ErrorLineCase{"PositiveCode", "Tamsk", "_chsize", 7, "Error! Tamsk -_chsize returned 7.\n"},
        ErrorLineCase{"SmallestCode", "Tamsk", "NWDSRead", INT32_MIN,
                      "Error! Tamsk -NWDSRead returned -2147483648.\n"},
        // A name is printed as the bytes it is: conversion characters, a line end, bytes
        // outside ASCII and control bytes are not interpreted.
        ErrorLineCase{"NameWithOddBytes", "100% %s %n\\\n\xff\xfe\x01\x7f \t", "NWDSRead", -700,
                      "Error! 100% %s %n\\\n\xff\xfe\x01\x7f \t -NWDSRead returned -700.\n"},
        ErrorLineCase{"EmptyName", "", "NWDSAllocBuf", -706,
                      "Error!  -NWDSAllocBuf returned -706.\n"}),
    [](const ::testing::TestParamInfo<ErrorLineCase>& info) { return info.param.label; });

// A second line follows the first without anything in between: callers rely on one line
// per call.
TEST(ErrorLineSequenceTest, EachCallAppendsExactlyOneLine) {
  fakes::CapturedOutput output;
  PrintErrorLine(output, "Tamsk", "NWDSRead", -603);
  PrintErrorLine(output, "Velder", "write", -1);
  EXPECT_EQ(output.Text(),
            "Error! Tamsk -NWDSRead returned -603.\nError! Velder -write returned -1.\n");
}

}  // namespace
}  // namespace dsvalcpy::directory
