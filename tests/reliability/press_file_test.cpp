// Which event file pushscan watch takes for a press when others have put files beside the plug-in's.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "eventfile/event_tools.h"
#include "host/press/owner_text.h"
#include "host/press/press_file.h"
#include "tests/eventfile/event_test_support.h"

namespace pushscan::cli {
namespace {

using eventtest::EventBytes;
using eventtest::EventText;
using eventtest::NameSecondsBefore;
using eventtest::ScratchDir;
using eventtest::WriteBytes;

constexpr std::int32_t kPort = 0x01300000;
constexpr uid_t kOtherUid = 4242;  // needs no account: a file's owner is only a number
const std::time_t kCallback = eventtest::LocalTime(2025, 6, 1, 12, 0, 0);

// Whose file lies under the name of secondsBack before the callback.
enum class Who { kNobody, kUs, kPlanter, kUsOtherPort };

struct PressCase {
  const char* label;
  Who atCallback;  // the callback's second
  Who before;      // the second before
  Who twoBefore;   // two seconds before: never this press's
  int takenPort;   // 0: nothing taken
  std::size_t refusals;
};

void PrintTo(const PressCase& c, std::ostream* out) { *out << c.label; }

// The plug-in's file at 0644, or a planted one with the same device and port
// and other event bytes, owned by kOtherUid.
void Put(const ScratchDir& dir, int secondsBack, Who who) {
  if (who == Who::kNobody) return;
  const std::string path = dir.Join(NameSecondsBefore(kCallback, secondsBack));
  const int port = who == Who::kUsOtherPort ? 7 : kPort;
  WriteBytes(path, EventText("KR6350", port, EventBytes(who == Who::kPlanter ? 0x60 : 0)));
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  if (who == Who::kPlanter) {
    ASSERT_EQ(chown(path.c_str(), kOtherUid, kOtherUid), 0);
  }
}

const PressCase kCases[] = {
    {"ours this second", Who::kUs, Who::kNobody, Who::kNobody, kPort, 0},
    {"ours the second before", Who::kNobody, Who::kUs, Who::kNobody, kPort, 0},
    // The plant lies after our file: the newest-file rule would have taken it.
    {"planted this second, ours before", Who::kPlanter, Who::kUs, Who::kNobody, kPort, 1},
    {"ours this second, planted before", Who::kUs, Who::kPlanter, Who::kNobody, kPort, 0},
    {"only planted files", Who::kPlanter, Who::kPlanter, Who::kNobody, 0, 2},
    {"ours for another port", Who::kUsOtherPort, Who::kNobody, Who::kNobody, 0, 1},
    {"ours two seconds back only", Who::kNobody, Who::kNobody, Who::kUs, 0, 0},
};

class PressFiles : public ::testing::TestWithParam<PressCase> {};

TEST_P(PressFiles, TakesOnlyThePluginsOwnFileOfTheCallback) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file another owner";
  const PressCase& c = GetParam();
  ScratchDir dir;
  Put(dir, 0, c.atCallback);
  Put(dir, 1, c.before);
  Put(dir, 2, c.twoBefore);
  const PressFile got = FindPressFile(dir.path().c_str(), geteuid(), kPort, kCallback);
  EXPECT_EQ(got.found, c.takenPort != 0);
  if (got.found) {
    EXPECT_EQ(got.record.port, c.takenPort);
    EXPECT_EQ(got.record.eventData[0], 0) << "the planted file's bytes were taken";
  }
  ASSERT_EQ(got.refusals.size(), c.refusals);
  for (const std::string& line : got.refusals) {
    EXPECT_NE(line.find(dir.path() + "/BTNE."), std::string::npos) << line;
    if (line.find("port") == std::string::npos) {
      EXPECT_NE(line.find("belongs to uid 4242"), std::string::npos) << line;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PressFiles, ::testing::ValuesIn(kCases));

// Each way an entry under the press's name can be wrong gets words that say
// what it is and whose.
TEST(PressFileRefusals, SayWhatAndWhose) {
  const struct {
    const char* label;
    mode_t mode;
    bool link;
    const char* words;
  } cases[] = {
      {"writable by others", 0666, false,
       "other users may write it (mode 0666, owner uid 0 (root))"},
      {"a symbolic link", 0644, true, "it is a symbolic link of uid 0 (root)"},
  };
  if (geteuid() != 0) GTEST_SKIP() << "the words name root as the owner";
  for (const auto& c : cases) {
    ScratchDir dir;
    const std::string path = dir.Join(NameSecondsBefore(kCallback, 0));
    WriteBytes(dir.Join("target"), EventText("KR6350", kPort, EventBytes()));
    if (c.link) {
      ASSERT_EQ(symlink(dir.Join("target").c_str(), path.c_str()), 0);
    } else {
      WriteBytes(path, EventText("KR6350", kPort, EventBytes()));
      ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    }
    const PressFile got = FindPressFile(dir.path().c_str(), 0, kPort, kCallback);
    EXPECT_FALSE(got.found) << c.label;
    ASSERT_EQ(got.refusals.size(), 1u) << c.label;
    EXPECT_NE(got.refusals[0].find(c.words), std::string::npos) << got.refusals[0];
  }
}

TEST(OwnerText, NamesTheUserWhenKnown) {
  EXPECT_EQ(OwnerText(0), "uid 0 (root)");
  EXPECT_EQ(OwnerText(4242), "uid 4242");
}

}  // namespace
}  // namespace pushscan::cli
