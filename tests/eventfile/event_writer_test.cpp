// Tests of the event file writer: name, content, mode, exclusive creation and failures.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>

#include "eventfile/event_parse.h"
#include "eventfile/event_tools.h"
#include "eventfile/eventfile.h"
#include "tests/eventfile/event_test_support.h"
#include "tests/support/counting_alloc.h"

namespace pushscan {
namespace {

using eventtest::EventBytes;
using eventtest::ReadBytes;
using eventtest::ScratchDir;

// Writes event files with WriteEventFileAt into scratch directories under a fixed clock and checks
// the name, the text, the mode and what is left after a failure. WriteAt shortens the call; the
// round-trip cases feed the written text to ParseEventFile, so writer and parser are held to the
// same format. The refusal tests look at the directory as well as the result, because a failed
// write must leave no file behind. The last two tests provoke failures inside the writer, by a
// file size limit in a child process and by failing allocations.
const std::time_t kNow = eventtest::LocalTime(2025, 3, 14, 10, 20, 30);

// The path argument receives the name of the new file and may be null when a test does not need
// it. Tests that write twice into one directory pass a different time, as the name depends on it.
std::int32_t WriteAt(const ScratchDir& dir, std::string_view name, std::int32_t port,
                     const std::vector<std::uint8_t>& bytes, char* path = nullptr,
                     std::time_t now = kNow) {
  return WriteEventFileAt(dir.path().c_str(), name, port, bytes.data(),
                          static_cast<std::int32_t>(bytes.size()), now, path);
}

TEST(EventWriter, NamesTheFileAfterTheLocalTimeOfWriting) {
  ScratchDir dir;
  char path[kEventPathLimit];
  ASSERT_EQ(WriteAt(dir, "KR6350", 7, EventBytes(), path), 0);
  EXPECT_EQ(std::string(path), dir.Join("BTNE.20250314102030.plist"));
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"BTNE.20250314102030.plist"});
}

// A device name, port and event length to be written and parsed back. The label is separate
// because test names may not hold the markup and non-ASCII characters that some device names here
// have.
struct RoundTripCase {
  const char* label;
  const char* deviceName;
  std::int32_t port;
  std::size_t eventLength;
};

void PrintTo(const RoundTripCase& c, std::ostream* out) { *out << c.label; }

class EventWriterRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// What the writer writes the reader's parse step gives back: name, the port's
// 32 bits (also with the top bit set) and the event bytes.
TEST_P(EventWriterRoundTrip, ReadsBackWhatWasWritten) {
  const RoundTripCase& c = GetParam();
  ScratchDir dir;
  char path[kEventPathLimit];
  const std::vector<std::uint8_t> bytes = EventBytes(0x40, c.eventLength);
  ASSERT_EQ(WriteAt(dir, c.deviceName, c.port, bytes, path), 0);
  const std::string text = ReadBytes(path);
  EventFileRecord record{};
  // Parsing the bytes directly leaves out the search by name and age, so the fixed clock of the
  // writer does not matter here.
  ASSERT_EQ(ParseEventFile(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                           {c.deviceName}, &record),
            0);
  EXPECT_STREQ(record.deviceName, c.deviceName);
  EXPECT_EQ(record.port, c.port);
  std::vector<std::uint8_t> expected = bytes;
  // The record always holds 32 event bytes: resizing cuts the 200-byte case to its first 32 and
  // pads the cases of 0 and 1 bytes with zeros.
  expected.resize(32);
  EXPECT_EQ(std::vector<std::uint8_t>(record.eventData, record.eventData + 32), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, EventWriterRoundTrip,
    ::testing::Values(RoundTripCase{"PortZero", "KR6350", 0, 32},
                      RoundTripCase{"PortMinusOne", "KR6350", -1, 32},
                      RoundTripCase{"PortTopBitSet", "KR6350",
                                    static_cast<std::int32_t>(0x80123456u), 32},
                      RoundTripCase{"PortMinimum", "KR6350", INT32_MIN, 32},
                      RoundTripCase{"PortMaximum", "KR6350", INT32_MAX, 32},
                      RoundTripCase{"NoEventBytes", "KR6350", 0x14100000, 0},
                      RoundTripCase{"OneEventByte", "KR6350", 3, 1},
                      RoundTripCase{"LongEventData", "KR6350", 3, 200},
                      RoundTripCase{"MarkupInName", "a<b&c>\"d'\te\nf", 1, 32},
                      RoundTripCase{"NonAsciiName", "caf\xc3\xa9 \xe2\x82\xac", 1, 32}),
    [](const ::testing::TestParamInfo<RoundTripCase>& row) {
      return std::string(row.param.label);
    });

TEST(EventWriter, WritesTheTextAloneWithNoTerminator) {
  ScratchDir dir;
  char path[kEventPathLimit];
  ASSERT_EQ(WriteAt(dir, "KR6350", 7, EventBytes(), path), 0);
  const std::string text = ReadBytes(path);
  EXPECT_EQ(text.find('\0'), std::string::npos);
  // The last closing tag must start 9 bytes before the end, which leaves room for the tag and one
  // newline and for nothing after them.
  EXPECT_EQ(text.rfind("</plist>"), text.size() - std::strlen("</plist>\n"));
  EXPECT_EQ(text.back(), '\n');
}

TEST(EventWriter, GivesTheFileItsModeWhateverTheUmask) {
  for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}, mode_t{0777}}) {
    ScratchDir dir;
    char path[kEventPathLimit];
    const mode_t previous = umask(mask);
    const std::int32_t result = WriteAt(dir, "KR6350", 7, EventBytes(), path);
    // The umask belongs to the whole process, so it is put back before any assertion can leave the
    // test and before other files are made.
    umask(previous);
    ASSERT_EQ(result, 0) << "umask " << std::oct << mask;
    struct stat info {};
    ASSERT_EQ(stat(path, &info), 0);
    // The mask 07777 takes in the set-user-ID, set-group-ID and sticky bits, so none of these may
    // appear unasked. With umask 0777 a file that relied on its creation mode alone would have no
    // permission bits at all.
    EXPECT_EQ(info.st_mode & 07777, kEventFileMode) << "umask " << std::oct << mask;
  }
}

TEST(EventWriter, ASecondWriteInTheSameSecondFailsAndLeavesTheFirst) {
  ScratchDir dir;
  char path[kEventPathLimit];
  ASSERT_EQ(WriteAt(dir, "KR6350", 1, EventBytes(), path), 0);
  const std::string first = ReadBytes(path);
  char again[kEventPathLimit];
  // Names count whole seconds, so the same clock gives the same name and the second write has to
  // fail. The path buffer comes back empty, so a caller cannot take the first file for its own;
  // one second later the same event is written.
  EXPECT_EQ(WriteAt(dir, "KR6350", 2, EventBytes(9), again), -1);
  EXPECT_STREQ(again, "");
  EXPECT_EQ(ReadBytes(path), first);
  EXPECT_EQ(WriteAt(dir, "KR6350", 2, EventBytes(9), again, kNow + 1), 0);
}

// Whatever lies under the computed name stays as it was, and nothing is written
// through a link.
TEST(EventWriter, RefusesAnyEntryUnderTheComputedName) {
  const std::string name = "BTNE.20250314102030.plist";
  enum class Kind { kLinkToFile, kDanglingLink, kDirectory };
  for (const Kind kind : {Kind::kLinkToFile, Kind::kDanglingLink, Kind::kDirectory}) {
    ScratchDir dir;
    // For the dangling link this file is not created, so the link points at nothing.
    const std::string target = dir.Join("target");
    if (kind == Kind::kLinkToFile) eventtest::WriteBytes(target, "precious");
    if (kind == Kind::kDirectory) {
      ASSERT_EQ(mkdir(dir.Join(name).c_str(), 0755), 0);
    } else {
      ASSERT_EQ(symlink(target.c_str(), dir.Join(name).c_str()), 0);
    }
    EXPECT_EQ(WriteAt(dir, "KR6350", 7, EventBytes()), -1) << static_cast<int>(kind);
    struct stat info {};
    // lstat looks at the entry itself, where stat would follow the link and fail on the dangling
    // one.
    ASSERT_EQ(lstat(dir.Join(name).c_str(), &info), 0);
    EXPECT_EQ(S_ISDIR(info.st_mode), kind == Kind::kDirectory);
    if (kind == Kind::kLinkToFile) {
      EXPECT_EQ(ReadBytes(target), "precious");
    }
    if (kind == Kind::kDanglingLink) {
      // A plain creating open follows a dangling link and makes its target. The target must still
      // be missing, which shows that creation did not go through the link.
      EXPECT_NE(access(target.c_str(), F_OK), 0);
    }
  }
}

TEST(EventWriter, RefusesBadArgumentsAndWritesNothing) {
  ScratchDir dir;
  const std::vector<std::uint8_t> bytes = EventBytes();
  const char* d = dir.path().c_str();
  EXPECT_EQ(WriteEventFileAt(d, "KR6350", 1, bytes.data(), -1, kNow, nullptr), -1);
  EXPECT_EQ(WriteEventFileAt(d, "KR6350", 1, nullptr, 32, kNow, nullptr), -1);
  // Far more bytes than the text could hold are refused before any is read.
  EXPECT_EQ(WriteEventFileAt(d, "KR6350", 1, bytes.data(), INT32_MAX, kNow, nullptr), -1);
  EXPECT_EQ(WriteEventFileAt(nullptr, "KR6350", 1, bytes.data(), 32, kNow, nullptr), -1);
  EXPECT_EQ(WriteEventFileAt((dir.path() + "/missing").c_str(), "KR6350", 1, bytes.data(), 32, kNow,
                             nullptr),
            -1);
  EXPECT_EQ(WriteEventFileAt(std::string(kEventPathLimit, 'd').c_str(), "KR6350", 1, bytes.data(),
                             32, kNow, nullptr),
            -1);
  EXPECT_TRUE(dir.Names().empty());
  // A null pointer is refused with a length of 32 but accepted with length 0, where there is
  // nothing to read. This call comes after the check for an empty directory because it does make a
  // file.
  EXPECT_EQ(WriteEventFileAt(d, "KR6350", 1, nullptr, 0, kNow, nullptr), 0);
}

// A name the XML text cannot give back unchanged would make a file that readers
// misread or cannot parse at all.
TEST(EventWriter, RefusesDeviceNamesTheXmlTextCannotCarry) {
  // The first name needs an explicit length, or it would end at its NUL. Its literal is split
  // because "\06350" would be read as the octal escape \063 followed by "50". The carriage return
  // is a legal character, but XML parsers turn a bare one into a newline, so the name would come
  // back changed.
  const std::string_view names[] = {
      std::string_view("KR\0"
                       "6350",
                       7),
      "KR\x01",
      "KR\r6350",
      "KR\x1f",
      "\xff",
      "caf\xc3",           // cut sequence
      "\xc0\xaf",          // overlong '/'
      "\xed\xa0\x80",      // surrogate
      "\xef\xbf\xbe",      // U+FFFE
      "\xf4\x90\x80\x80",  // beyond U+10FFFF
  };
  for (const std::string_view name : names) {
    ScratchDir dir;
    EXPECT_EQ(WriteAt(dir, name, 1, EventBytes()), -1) << testing::PrintToString(std::string(name));
    EXPECT_TRUE(dir.Names().empty());
  }
}

// The text and its terminator must fit kEventTextLimit bytes; the text grows one
// byte with each further character of the name.
TEST(EventWriter, RefusesATextThatDoesNotFitTheLimit) {
  const std::size_t base = eventtest::EventText("", 1, EventBytes()).size();
  // One byte is kept for the terminator, which counts towards the limit but is not written. A name
  // of this length gives a file of kEventTextLimit - 1 bytes, and one more character is refused.
  // The letter 'n' needs no escaping, so each adds exactly one byte.
  const std::size_t fits = static_cast<std::size_t>(kEventTextLimit) - 1 - base;
  for (const std::size_t extra : {std::size_t{0}, std::size_t{1}, std::size_t{100000}}) {
    ScratchDir dir;
    char path[kEventPathLimit];
    const std::int32_t expected = extra == 0 ? 0 : -1;
    ASSERT_EQ(WriteAt(dir, std::string(fits + extra, 'n'), 1, EventBytes(), path), expected);
    if (expected == 0) {
      EXPECT_EQ(ReadBytes(path).size(), static_cast<std::size_t>(kEventTextLimit) - 1);
    }
    if (expected != 0) {
      EXPECT_TRUE(dir.Names().empty());
    }
  }
}

// In a child whose file size limit is 100 bytes a small text fails at the close
// (the stream flushes there) and a large one in the write itself; either way no
// file is left behind.
TEST(EventWriter, RemovesTheFileWhenTheWriteOrCloseFails) {
  for (const std::size_t eventLength : {std::size_t{32}, std::size_t{5000}}) {
    ScratchDir dir;
    // A hard limit cannot be raised again by an ordinary process, so it is set in a child and ends
    // with it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // SIGXFSZ kills the process by default. Once ignored, the oversized write fails with an
      // error instead, which is the path the writer has to handle.
      std::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{100, 100};
      setrlimit(RLIMIT_FSIZE, &limit);
      // _exit ends the child without running the destructor of its copy of dir, which would remove
      // the directory the parent still has to inspect. Exit code 0 means that the write was
      // refused as expected.
      _exit(WriteAt(dir, "KR6350", 1, EventBytes(0, eventLength)) == -1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "event length " << eventLength;
    EXPECT_TRUE(dir.Names().empty()) << "event length " << eventLength;
  }
}

TEST(EventWriter, AnAllocationFailureWritesNothingAndLeaksNothing) {
  ScratchDir dir;
  std::time_t now = kNow;
  const std::int64_t points = alloctest::ForEachAllocationFailure(
      [&] { return WriteAt(dir, "KR6350", 1, EventBytes(), nullptr, ++now); },
      [&](std::int32_t result, std::int64_t n) {
        EXPECT_EQ(result, -1) << "failed allocation " << n;
        EXPECT_EQ(alloctest::LiveBlocks(), 0);
      });
  // Guards against an empty pass: without a single injected failure the checks above would never
  // have run.
  EXPECT_GT(points, 0);
  EXPECT_EQ(dir.Names().size(), 1u);  // the one run without a failure
}

}  // namespace
}  // namespace pushscan
