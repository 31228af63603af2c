// Tests of the event file reader: name and date rules, age window, choice and refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "eventfile/event_tools.h"
#include "eventfile/eventfile.h"
#include "tests/eventfile/event_test_support.h"

namespace pushscan {
namespace {

using eventtest::EventBytes;
using eventtest::EventText;
using eventtest::LocalTime;
using eventtest::PlistWithBody;
using eventtest::ScratchDir;
using eventtest::WriteBytes;

// Drives FindEventFileAt with a fixed "now" on scratch directories filled with event files whose
// names encode their age. The name table checks which names count as well formed and fresh; the
// tests after it keep the names fresh and vary the content, the size or the kind of entry.
// PutEvent derives a name from kNow, and FindAt searches with the same kNow unless told otherwise,
// so ages are exact and do not depend on how fast a test runs. Where several files lie in a
// directory, distinct ports or paths show which one was picked.
const std::vector<std::string> kModels = {"KR6350"};

// Local wall-clock readings used as "now".
constexpr int kNewYear[6] = {2025, 1, 1, 0, 0, 30};
// Goes with the name 20250200000000: day 0 of February carried over is January 31 at 00:00:00, 30
// seconds before this reading. The name must fail for its day field, as its age would pass.
constexpr int kEndOfJanuary[6] = {2025, 1, 31, 0, 0, 30};
// Goes with the name 20250031235930: month 0 of 2025 carried over is December 2024, which gives
// 23:59:30 on the 31st, 15 seconds before this reading.
constexpr int kNewYearsEve[6] = {2024, 12, 31, 23, 59, 45};
// Goes with the name 18991231235960: second 60 carried over is midnight of January 1, 1900, 30
// seconds before this reading, which leaves the year as the reason to refuse.
constexpr int kYear1900[6] = {1900, 1, 1, 0, 0, 30};

std::time_t Reading(const int (&at)[6]) {
  return LocalTime(at[0], at[1], at[2], at[3], at[4], at[5]);
}

const std::time_t kNow = Reading(kNewYear);

// Defaults cover the usual search, one listed model at kNow; the name table passes its own clock
// and the matching tests pass their own lists.
std::int32_t FindAt(const ScratchDir& dir, EventFileRecord* record,
                    const std::vector<std::string>& models = kModels, std::time_t now = kNow) {
  return FindEventFileAt(dir.path().c_str(), models, record, now);
}

// Puts text under the event name of secondsBack seconds before kNow; its path.
std::string PutEvent(const ScratchDir& dir, int secondsBack, std::string_view text) {
  const std::string path = dir.Join(eventtest::NameSecondsBefore(kNow, secondsBack));
  WriteBytes(path, text);
  return path;
}

std::string GoodText(std::int32_t port = 1) { return EventText("KR6350", port, EventBytes()); }

struct NameCase {
  const char* label;
  const char* name;
  // Refers to one of the constant arrays above, which live as long as the program. A reference
  // keeps the length of six in the type, as Reading requires.
  const int (&now)[6];
  bool picked;
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.name; }

class EventReaderNames : public ::testing::TestWithParam<NameCase> {};

// Each name holds a good event file; only the name and the clock decide. Most
// refused names would come out fresh if their fields were carried over.
TEST_P(EventReaderNames, AcceptsOnlyWellFormedFreshNames) {
  const NameCase& c = GetParam();
  ScratchDir dir;
  WriteBytes(dir.Join(c.name), GoodText());
  EventFileRecord record{};
  // The directory holds a single file, so a refused name leaves nothing to fall back on and the
  // search ends with -1.
  EXPECT_EQ(FindAt(dir, &record, kModels, Reading(c.now)), c.picked ? 0 : -1);
  EXPECT_EQ(std::string(record.path), c.picked ? dir.Join(c.name) : "");
}

// With the clock at 00:00:30, the name 23:59:31 is 59 seconds old and taken, 23:59:30 is 60
// seconds old and stale, and 00:00:31 lies ahead and is refused. Month 13, day 32, hour 24 and
// minute 60 would each carry over to 00:00:00 on January 1, a fresh age of 30, so a reader that
// normalised the fields would wrongly take them. Second 60 is the exception: it is accepted and
// counts as that same midnight.
INSTANTIATE_TEST_SUITE_P(
    Table, EventReaderNames,
    ::testing::Values(NameCase{"AgeZero", "BTNE.20250101000030.plist", kNewYear, true},
                      NameCase{"Age59", "BTNE.20241231235931.plist", kNewYear, true},
                      NameCase{"Age60", "BTNE.20241231235930.plist", kNewYear, false},
                      NameCase{"Age30", "BTNE.20250101000000.plist", kNewYear, true},
                      NameCase{"Future", "BTNE.20250101000031.plist", kNewYear, false},
                      NameCase{"Second60", "BTNE.20241231235960.plist", kNewYear, true},
                      NameCase{"Month13", "BTNE.20241301000000.plist", kNewYear, false},
                      NameCase{"Day32", "BTNE.20241232000000.plist", kNewYear, false},
                      NameCase{"Hour24", "BTNE.20241231240000.plist", kNewYear, false},
                      NameCase{"Minute60", "BTNE.20241231236000.plist", kNewYear, false},
                      NameCase{"Day00", "BTNE.20250200000000.plist", kEndOfJanuary, false},
                      NameCase{"Month00", "BTNE.20250031235930.plist", kNewYearsEve, false},
                      NameCase{"Year1899", "BTNE.18991231235960.plist", kYear1900, false},
                      NameCase{"Digits13", "BTNE.2025010100000.plist", kNewYear, false},
                      NameCase{"Digits15", "BTNE.202501010000000.plist", kNewYear, false},
                      NameCase{"LetterAmongDigits", "BTNE.2025010100000a.plist", kNewYear, false},
                      NameCase{"SpaceAmongDigits", "BTNE.20250101 00000.plist", kNewYear, false},
                      NameCase{"LowerCasePrefix", "btne.20250101000000.plist", kNewYear, false},
                      NameCase{"OtherPrefix", "BTNX.20250101000000.plist", kNewYear, false},
                      NameCase{"OtherExtension", "BTNE.20250101000000.plisx", kNewYear, false},
                      NameCase{"TrailingCharacter", "BTNE.20250101000000.plist~", kNewYear, false},
                      NameCase{"LeadingCharacter", "xBTNE.20250101000000.plist", kNewYear, false},
                      NameCase{"OtherSeparator", "BTNE_20250101000000.plist", kNewYear, false}),
    [](const ::testing::TestParamInfo<NameCase>& row) { return std::string(row.param.label); });

TEST(EventReader, FillsEveryFieldFromTheNewestFreshFile) {
  ScratchDir dir;
  // The newest file is made second of three, so picking the first or the last one created would
  // fail. Each file has its own port and event bytes, which shows fields mixed from two files.
  PutEvent(dir, 20, EventText("KR6350", 1, EventBytes(1)));
  const std::string newest = PutEvent(dir, 10, EventText("KR6350", -2, EventBytes(2)));
  PutEvent(dir, 30, EventText("KR6350", 3, EventBytes(3)));
  EventFileRecord record{};
  ASSERT_EQ(FindAt(dir, &record), 0);
  EXPECT_EQ(std::string(record.path), newest);
  EXPECT_STREQ(record.deviceName, "KR6350");
  EXPECT_EQ(record.port, -2);
  EXPECT_EQ(std::memcmp(record.eventData, EventBytes(2).data(), 32), 0);
}

TEST(EventReader, MatchesOnlyAListedNameExactly) {
  ScratchDir dir;
  const std::string path = PutEvent(dir, 5, GoodText());
  EventFileRecord record{};
  // These names differ from the file's by case, by a missing last character and by a trailing
  // space, so neither a loose comparison nor a prefix match may pass.
  EXPECT_EQ(FindAt(dir, &record, {"kr6350", "KR635", "KR6350 "}), -1);
  EXPECT_EQ(FindAt(dir, &record, {}), -1);
  // The match may stand anywhere in the list, not just first.
  EXPECT_EQ(FindAt(dir, &record, {"other", "KR6350"}), 0);
  EXPECT_EQ(std::string(record.path), path);
}

TEST(EventReader, AnUnlistableDirectoryGivesAnAllZeroRecord) {
  EventFileRecord record;
  // Filling the record with 0xAB first makes the comparison with a zero record meaningful: each
  // byte that the failed call does not clear shows up.
  std::memset(&record, 0xAB, sizeof record);
  EXPECT_EQ(FindEventFileAt("/nonexistent/pushscan", kModels, &record, kNow), -1);
  const EventFileRecord zero{};
  EXPECT_EQ(std::memcmp(&record, &zero, sizeof record), 0);
  EXPECT_EQ(FindEventFileAt(nullptr, kModels, &record, kNow), -1);
  EXPECT_EQ(FindEventFileAt("/", kModels, nullptr, kNow), -1);
}

// The four entries of an acceptable dictionary, kept apart so that a case can drop or replace one
// of them.
const std::string kFileId = "<key>FileID</key><string>VelmoRQ_PushScan</string>";
const std::string kName = "<key>DeviceName</key><string>KR6350</string>";
const std::string kPort = "<key>PortName</key><string>7</string>";
const std::string kData = "<key>EventData</key><data>AAECAw==</data>";

// A newest file that the reader must refuse, and what makes it so.
struct RefusedCase {
  const char* why;
  std::string text;
};

// The dictionary cases drop, retype or change one entry and keep the others acceptable, so a
// refusal can be laid to that entry. The remaining cases break the structure as a whole: a wrong
// root, a text cut in half, plain words and an empty file.
std::vector<RefusedCase> RefusedFiles() {
  const std::string good = GoodText();
  return {
      {"device not listed", EventText("XX9999", 1, EventBytes())},
      {"no FileID", PlistWithBody(kName + kPort + kData)},
      {"other FileID",
       PlistWithBody("<key>FileID</key><string>Other</string>" + kName + kPort + kData)},
      {"FileID not a string",
       PlistWithBody("<key>FileID</key><integer>1</integer>" + kName + kPort + kData)},
      {"no DeviceName", PlistWithBody(kFileId + kPort + kData)},
      {"DeviceName not a string",
       PlistWithBody(kFileId + "<key>DeviceName</key><data>S1I2MzUw</data>" + kPort + kData)},
      {"no PortName", PlistWithBody(kFileId + kName + kData)},
      {"PortName not a string",
       PlistWithBody(kFileId + kName + "<key>PortName</key><integer>7</integer>" + kData)},
      {"no EventData", PlistWithBody(kFileId + kName + kPort)},
      {"EventData not data",
       PlistWithBody(kFileId + kName + kPort + "<key>EventData</key><string>AAECAw==</string>")},
      {"root not a dictionary",
       "<?xml version=\"1.0\"?><plist "
       "version=\"1.0\"><array><string>VelmoRQ_PushScan</string></array></plist>"},
      {"half written", good.substr(0, good.size() / 2)},
      {"not a property list", "not a property list at all"},
      {"empty", ""},
  };
}

TEST(EventReader, FallsBackToAnOlderFileWhenTheNewestIsRefused) {
  for (const RefusedCase& c : RefusedFiles()) {
    ScratchDir dir;
    // The refused file is 10 seconds old and the good one 30, both fresh. Port 42 coming back
    // proves that the search went on after the refusal and kept nothing of the refused file.
    const std::string older = PutEvent(dir, 30, GoodText(42));
    PutEvent(dir, 10, c.text);
    EventFileRecord record{};
    ASSERT_EQ(FindAt(dir, &record), 0) << c.why;
    EXPECT_EQ(std::string(record.path), older) << c.why;
    EXPECT_EQ(record.port, 42) << c.why;
    // Alone, the file is refused and the record holds no result.
    ASSERT_EQ(unlink(older.c_str()), 0);
    EXPECT_EQ(FindAt(dir, &record), -1) << c.why;
    EXPECT_STREQ(record.path, "") << c.why;
  }
}

// The record's deviceName holds 15 bytes of UTF-8 and its terminator.
TEST(EventReader, TakesDeviceNamesOfAtMostFifteenBytes) {
  const struct {
    std::string name;
    bool picked;
  } cases[] = {
      {std::string(15, 'N'), true},
      {std::string(16, 'N'), false},
      {std::string(13, 'N') + "\xc3\xa9", true},   // 15 bytes, 14 characters
      {std::string(14, 'N') + "\xc3\xa9", false},  // 16 bytes, 15 characters
      {"", true},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    PutEvent(dir, 1, EventText(c.name, 1, EventBytes()));
    EventFileRecord record{};
    // The list holds the very name that the file carries, so length alone decides. This is also
    // why the empty name is taken: it equals a listed entry.
    EXPECT_EQ(FindAt(dir, &record, {c.name}), c.picked ? 0 : -1) << c.name;
    if (c.picked) {
      EXPECT_EQ(std::string(record.deviceName), c.name);
    }
  }
}

// The port is read as signed decimal the way atoi reads it, but a value outside
// the signed 32-bit range is refused rather than wrapped.
TEST(EventReader, ReadsThePortAsSignedDecimal) {
  // 254 zeros and a 9 make 255 characters with the value 9. One more "0" gives 90, still well
  // inside the 32-bit range, so the refusal of that text comes from its 256 bytes and not from its
  // value.
  const std::string digits255 = std::string(254, '0') + "9";
  // Leading white space and one sign are accepted, and reading stops at the first character that
  // is no digit: "4 2" gives 4. Text without a leading number, such as "abc" or "--1", counts as
  // port 0 and does not refuse the file. INT32_MAX and INT32_MIN are taken, and one step beyond
  // either is refused.
  const struct {
    std::string text;
    bool picked;
    std::int32_t port;
  } cases[] = {
      {"0", true, 0},
      {"-1", true, -1},
      {"2147483647", true, INT32_MAX},
      {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"99999999999999999999999", false, 0},
      {"+17", true, 17},
      {" \t\n42", true, 42},
      {"42abc", true, 42},
      {"4 2", true, 4},
      {"abc", true, 0},
      {"", true, 0},
      {"--1", true, 0},
      {digits255, true, 9},
      {digits255 + "0", false, 0},  // 256 bytes
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    PutEvent(dir, 1,
             PlistWithBody(kFileId + kName + "<key>PortName</key><string>" + c.text + "</string>" +
                           kData));
    EventFileRecord record{};
    EXPECT_EQ(FindAt(dir, &record), c.picked ? 0 : -1) << "'" << c.text << "'";
    // For refused texts the expected port is 0, because a failed search must not leave a half-read
    // value in the record.
    EXPECT_EQ(record.port, c.port) << "'" << c.text << "'";
  }
}

// Only the first 32 event bytes are taken; a shorter EventData fills the front
// and leaves the rest zero.
TEST(EventReader, TakesAtMostThirtyTwoEventBytes) {
  for (const std::size_t length :
       {std::size_t{0}, std::size_t{4}, std::size_t{32}, std::size_t{40}}) {
    ScratchDir dir;
    // The bytes start at 0x80, so none of them is zero and they stand out from the filler. Length
    // 4 must give 80 81 82 83 and 28 zeros; length 40 must lose its last 8 bytes.
    PutEvent(dir, 1, EventText("KR6350", 1, EventBytes(0x80, length)));
    EventFileRecord record{};
    ASSERT_EQ(FindAt(dir, &record), 0) << length;
    std::uint8_t expected[32] = {};
    for (std::size_t i = 0; i < length && i < 32; ++i)
      expected[i] = static_cast<std::uint8_t>(0x80 + i);
    EXPECT_EQ(std::memcmp(record.eventData, expected, 32), 0) << length;
  }
}

// The writer never writes more than kEventTextLimit bytes; the reader reads no more.
TEST(EventReader, ReadsFilesOfAtMostTheTextLimit) {
  for (const std::size_t size : {std::size_t{kEventTextLimit}, std::size_t{kEventTextLimit} + 1}) {
    ScratchDir dir;
    std::string text = GoodText();
    // Spaces before the closing tag bring the text to the exact size and leave it a well-formed
    // property list, so the two runs differ by one byte of length and nothing else. The
    // subtraction is unsigned and needs a good text shorter than the limit.
    text.insert(text.rfind("</plist>"), size - text.size(), ' ');
    ASSERT_EQ(text.size(), size);
    PutEvent(dir, 1, text);
    EventFileRecord record{};
    EXPECT_EQ(FindAt(dir, &record), size <= kEventTextLimit ? 0 : -1) << size;
  }
}

// Anyone may make entries in a shared directory: every kind of entry under a
// fresh name is passed over without blocking, and the good older file is found.
TEST(EventReader, PassesOverHostileEntries) {
  ScratchDir dir;
  ScratchDir elsewhere;
  const std::string good = GoodText(42);
  const std::string older = PutEvent(dir, 50, good);
  const std::string outside = elsewhere.Join("event.plist");
  WriteBytes(outside, GoodText(666));
  // Opening a FIFO for reading waits for a writer unless the open is non-blocking. No writer ever
  // comes here, so a reader that waited would hang the test.
  ASSERT_EQ(mkfifo(dir.Join(eventtest::NameSecondsBefore(kNow, 1)).c_str(), 0666), 0);
  ASSERT_EQ(mkdir(dir.Join(eventtest::NameSecondsBefore(kNow, 2)).c_str(), 0755), 0);
  // The link leads to an acceptable event with port 666, so following it would show in the result
  // as a wrong port.
  ASSERT_EQ(symlink(outside.c_str(), dir.Join(eventtest::NameSecondsBefore(kNow, 3)).c_str()), 0);
  ASSERT_EQ(symlink("/nonexistent", dir.Join(eventtest::NameSecondsBefore(kNow, 4)).c_str()), 0);
  std::string huge = good;
  // Adds 1 MiB of spaces to a good text; it stays well formed, so the size is what has to rule it
  // out.
  huge.insert(huge.rfind("</plist>"), 1 << 20, ' ');
  PutEvent(dir, 5, huge);
  PutEvent(dir, 6, "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>FileID</key>");
  PutEvent(dir, 7,
           PlistWithBody(kFileId + "<key>DeviceName</key><integer>6350</integer>" + kPort + kData));
  PutEvent(dir, -1, GoodText(1000));  // a name time in the future
  PutEvent(dir, -3600, GoodText(1001));
  // Age 60 is the first stale age, since 59 is still taken. The good file, at 50, is older than
  // the fresh bad entries, so the search has to get past all of them.
  PutEvent(dir, 60, GoodText(1002));  // stale
  PutEvent(dir, 3600, GoodText(1003));
  EventFileRecord record{};
  ASSERT_EQ(FindAt(dir, &record), 0);
  EXPECT_EQ(std::string(record.path), older);
  EXPECT_EQ(record.port, 42);
}

}  // namespace
}  // namespace pushscan
