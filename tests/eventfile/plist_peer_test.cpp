// Interop with an independent property-list implementation: plistlib reads every
// file we write, and we read the XML and binary files that plistlib writes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "eventfile/event_tools.h"
#include "eventfile/eventfile.h"
#include "tests/eventfile/event_test_support.h"

namespace pushscan {
namespace {

using eventtest::EventBytes;
using eventtest::ScratchDir;

// Passes event files between this code and an outside Python script in both directions. One test
// writes each sample event with WriteEventFileAt and has the script check it; the other has the
// script write it as XML and as binary, then reads it back with FindEventFileAt. Names and event
// bytes travel to the script as hex arguments, and its exit status is the verdict, 0 meaning
// success. Without a runnable Python both tests are skipped.
std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    // Cast before shifting: where char is signed, 0xC3 is negative and would give a negative
    // index; as unsigned it gives 12 and 3, so "c3".
    out += kDigits[static_cast<unsigned char>(c) >> 4];
    out += kDigits[static_cast<unsigned char>(c) & 0x0F];
  }
  return out;
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
  return Hex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

bool HavePython() {
  return std::string(PUSHSCAN_PYTHON3).size() > 0 && access(PUSHSCAN_PYTHON3, X_OK) == 0;
}

// Runs the peer script with args; its exit status, or -1 when it did not exit.
int RunPeer(std::vector<std::string> args) {
  args.insert(args.begin(), {PUSHSCAN_PYTHON3, PUSHSCAN_PLIST_PEER});
  std::vector<char*> argv;
  // These pointers refer into args, so args must stay unchanged from here until execv.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    execv(argv[0], argv.data());
    // Reached only when execv fails; 127 is nonzero, so the calling test fails.
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

struct PeerEvent {
  std::string deviceName;
  std::int32_t port;
  std::vector<std::uint8_t> eventBytes;
};

// The ports include negatives and the int32 minimum (0xFD100000 becomes -49283072), and one event
// has no bytes. The last two names hold XML markup characters and multi-byte UTF-8.
std::vector<PeerEvent> PeerEvents() {
  return {
      {"KR6350", 0x14100000, EventBytes()},
      {"KR6350", static_cast<std::int32_t>(0xFD100000u), EventBytes(0xE0)},
      {"KR6350", INT32_MIN, {}},
      {"a<b&c>]]>\"'", 7, EventBytes(0, 40)},
      {"\xc3\xa9t\xc3\xa9 \xe2\x82\xac", -7, EventBytes(0xF0, 3)},
  };
}

TEST(PlistPeer, ReadsEveryFileWeWrite) {
  if (!HavePython()) GTEST_SKIP() << "python3 not found: the plistlib peer cannot run";
  std::time_t now = 1700000000;
  for (const PeerEvent& e : PeerEvents()) {
    ScratchDir dir;
    char path[kEventPathLimit];
    ASSERT_EQ(WriteEventFileAt(dir.path().c_str(), e.deviceName, e.port, e.eventBytes.data(),
                               static_cast<std::int32_t>(e.eventBytes.size()), ++now, path),
              0);
    EXPECT_EQ(
        RunPeer({"check", path, Hex(e.deviceName), std::to_string(e.port), Hex(e.eventBytes)}), 0)
        << e.deviceName;
  }
}

TEST(PlistPeer, WeReadTheXmlAndBinaryFilesItWrites) {
  if (!HavePython()) GTEST_SKIP() << "python3 not found: the plistlib peer cannot run";
  const std::time_t now = eventtest::LocalTime(2025, 6, 1, 12, 0, 0);
  for (const char* format : {"xml", "binary"}) {
    for (const PeerEvent& e : PeerEvents()) {
      ScratchDir dir;
      const std::string path = dir.Join(eventtest::NameSecondsBefore(now, 3));
      ASSERT_EQ(RunPeer({"write", path, format, Hex(e.deviceName), std::to_string(e.port),
                         Hex(e.eventBytes)}),
                0);
      EventFileRecord record{};
      ASSERT_EQ(FindEventFileAt(dir.path().c_str(), {e.deviceName}, &record, now), 0)
          << format << " " << e.deviceName;
      EXPECT_EQ(std::string(record.path), path);
      EXPECT_EQ(std::string(record.deviceName), e.deviceName);
      EXPECT_EQ(record.port, e.port);
      // The comparison covers 32 bytes of the record, so the expected bytes are zero-padded or cut
      // to 32; the event without bytes expects 32 zeros.
      std::vector<std::uint8_t> expected = e.eventBytes;
      expected.resize(32);
      EXPECT_EQ(std::vector<std::uint8_t>(record.eventData, record.eventData + 32), expected);
    }
  }
}

}  // namespace
}  // namespace pushscan
