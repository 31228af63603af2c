// Printable: what reaches a terminal from outside can neither move the cursor nor retitle the window.
#include "host/cli/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace pushscan::cli {
namespace {

struct Case {
  const char* name;
  std::string in;
  std::string out;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class PrintableTest : public ::testing::TestWithParam<Case> {};

TEST_P(PrintableTest, EscapesWhatATerminalActsOn) {
  EXPECT_EQ(Printable(GetParam().in), GetParam().out);
}

// Layers escape what they make and the printer escapes what it prints: twice is once.
TEST_P(PrintableTest, EscapingTwiceChangesNothing) {
  EXPECT_EQ(Printable(Printable(GetParam().in)), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PrintableTest,
    ::testing::Values(Case{"Plain", "scanimage", "scanimage"},
                      Case{"Utf8StaysReadable", "caf\xc3\xa9 \xe2\x82\xac",
                           "caf\xc3\xa9 \xe2\x82\xac"},
                      Case{"ClearScreenAndTitle", "\x1b[2J\x1b]0;PWN\a\x1b[31m",
                           "\\x1b[2J\\x1b]0;PWN\\x07\\x1b[31m"},
                      Case{"NewlineAndTab", "a\nb\tc", "a\\x0ab\\x09c"},
                      Case{"Delete", std::string("a\x7f"), "a\\x7f"},
                      Case{"C1ControlAsUtf8",
                           "\xc2\x9b"
                           "2J",
                           "\\xc2\\x9b2J"},
                      Case{"BrokenUtf8ByteByByte", "\xff\xc3", "\\xff\\xc3"},
                      Case{"NulInside", std::string("a\0b", 3), "a\\x00b"},
                      Case{"BackslashStays", "a\\b", "a\\b"}),
    [](const ::testing::TestParamInfo<Case>& param) { return param.param.name; });

}  // namespace
}  // namespace pushscan::cli
