// How a process that holds the device is named when watch cannot start: another watch, a scan, any program.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "host/device/start_diagnosis.h"

namespace pushscan::cli {
namespace {

struct NameCase {
  const char* what;
  HolderFacts holder;
  const char* said;
};

class HolderName : public ::testing::TestWithParam<NameCase> {};

TEST_P(HolderName, SaysWhoHoldsIt) { EXPECT_EQ(NameHolder(GetParam().holder), GetParam().said); }

INSTANTIATE_TEST_SUITE_P(
    Holders, HolderName,
    ::testing::Values(
        NameCase{"watch",
                 {12, "pushscan", true, "watch"},
                 "another pushscan watch (process 12), which watches it"},
        NameCase{"scan", {13, "pushscan", true, "scan"}, "a scan (process 13)"},
        // Only this program's own watch counts as a watch, whatever another calls itself.
        NameCase{"another_program_called_watch",
                 {14, "pushscan", false, "watch"},
                 "process 14 (pushscan)"},
        NameCase{"pushscan_list", {15, "pushscan", true, "list"}, "process 15 (pushscan)"},
        NameCase{"a_program", {16, "scanimage", false, ""}, "process 16 (scanimage)"},
        NameCase{"no_name", {17, "", false, ""}, "process 17"},
        NameCase{"a_name_with_escapes", {18, "a\x1b[2Jb", false, ""}, "process 18 (a\\x1b[2Jb)"}),
    [](const ::testing::TestParamInfo<NameCase>& param) { return std::string(param.param.what); });

TEST(HolderFacts, ThisProcessIsThisProgramWithItsFirstArgument) {
  const HolderFacts facts = ReadHolderFacts(getpid(), "me");
  EXPECT_TRUE(facts.thisProgram);
  EXPECT_EQ(facts.name, "me");
}

TEST(HolderFacts, AProcessNotThereIsNotThisProgram) {
  EXPECT_FALSE(ReadHolderFacts(999999999, "").thisProgram);
}

}  // namespace
}  // namespace pushscan::cli
