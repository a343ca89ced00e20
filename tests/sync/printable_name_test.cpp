#include "sync/printable_name.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace dsvalcpy::sync {
namespace {

struct NameCase {
  const char* label;
  std::string name;
  bool holdsControlByte;
  std::string shown;
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.label; }

class PrintableNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(PrintableNameTest, FindsAndEscapesExactlyTheControlBytes) {
  const NameCase& c = GetParam();
  EXPECT_EQ(HoldsControlByte(c.name), c.holdsControlByte);
  EXPECT_EQ(PrintableName(c.name), c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Names, PrintableNameTest,
    ::testing::Values(
        NameCase{"plain", "Tamsk.OU.O", false, "Tamsk.OU.O"}, NameCase{"empty", "", false, ""},
        // The printable ends of ASCII, blank and tilde, and the name syntax's own escape.
        NameCase{"blank_tilde_backslash", " ~Tam\\.sk ", false, " ~Tam\\.sk "},
        NameCase{"tab", "Telephone\tNumber", true, "Telephone\\tNumber"},
        NameCase{"line_feed", "Nope\nSuccess! Synchronized: x \"Title\" -> y", true,
                 "Nope\\nSuccess! Synchronized: x \"Title\" -> y"},
        NameCase{"carriage_return", "Tamsk\r", true, "Tamsk\\r"},
        NameCase{"escape_sequence", "\x1b[2JTamsk", true, "\\x1b[2JTamsk"},
        NameCase{"delete", "Tamsk\x7f", true, "Tamsk\\x7f"},
        NameCase{"first_and_last_below_blank", "\x01-\x1f", true, "\\x01-\\x1f"},
        // No command-line argument holds a NUL, but a name from the directory may.
        NameCase{"nul", std::string("a\0b", 3), true, "a\\x00b"},
        NameCase{"every_one_in_a_row", "\t\n\r\x1b\x7f", true, "\\t\\n\\r\\x1b\\x7f"},
        // From 0x80 up nothing is a control byte: UTF-8 stays valid, other bytes stay too.
        NameCase{"utf8",
                 "G\xc3\xb6"
                 "del \xe5\x90\x8d\xe5\x89\x8d",
                 false,
                 "G\xc3\xb6"
                 "del \xe5\x90\x8d\xe5\x89\x8d"},
        NameCase{"utf8_c1_control_character",
                 "\xc2\x9b"
                 "2J",
                 false,
                 "\xc2\x9b"
                 "2J"},
        NameCase{"high_bytes_not_utf8", "\x80\x9b\xff", false, "\x80\x9b\xff"},
        NameCase{"utf8_beside_a_control_byte", "\xc3\xa4\n\xc3\xa4", true, "\xc3\xa4\\n\xc3\xa4"}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace dsvalcpy::sync
