// What keeps presses from being recorded, as pushscan watch says it: taken names, a full or read-only /tmp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "host/press/owner_text.h"
#include "host/press/tmp_health.h"
#include "tests/eventfile/event_test_support.h"

namespace pushscan::cli {
namespace {

using eventtest::NameSecondsBefore;
using eventtest::ScratchDir;
using eventtest::WriteBytes;

const uid_t kMe = geteuid();
// A monitor for this owner takes every file this test makes for another user's.
const uid_t kSomeoneElse = kMe + 1;

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

void Plant(const ScratchDir& dir, std::time_t now, int secondsAhead) {
  WriteBytes(dir.Join(NameSecondsBefore(now, -secondsAhead)), "");
}

// Waits, bounded, for the monitor's watch to have something to read.
bool WatchReports(const EventTmpMonitor& monitor) {
  pollfd wait{monitor.Fd(), POLLIN, 0};
  return poll(&wait, 1, 10000) == 1;
}

TEST(TakenNames, SaidWhenTheyAppearOnceAndWhenTheyAreGone) {
  ScratchDir dir;
  const std::time_t now = std::time(nullptr);
  Plant(dir, now, 10);
  Plant(dir, now, 11);
  EventTmpMonitor monitor(dir.path(), kSomeoneElse);
  const std::vector<std::string> first = monitor.Check(now);
  ASSERT_EQ(first.size(), 1u) << Joined(first);
  EXPECT_NE(first[0].find("warning: presses cannot be recorded at 2 coming seconds"),
            std::string::npos)
      << first[0];
  EXPECT_NE(first[0].find("already taken by " + OwnerText(kMe)), std::string::npos) << first[0];
  EXPECT_NE(first[0].find(dir.Join(NameSecondsBefore(now, -10))), std::string::npos) << first[0];
  Plant(dir, now, 12);
  EXPECT_EQ(monitor.Check(now), std::vector<std::string>{}) << "the same owner is not said again";
  for (int ahead : {10, 11, 12})
    ASSERT_EQ(unlink(dir.Join(NameSecondsBefore(now, -ahead)).c_str()), 0);
  EXPECT_EQ(monitor.Check(now),
            std::vector<std::string>{"the event file names of the coming seconds are free again"});
}

// The window of coming seconds is looked at name by name; names beyond it are
// found by the listing at start and, later, by the watch.
TEST(TakenNames, FarAheadSeenAtStartAndWhenMade) {
  ScratchDir dir;
  const std::time_t now = std::time(nullptr);
  Plant(dir, now, 2 * 3600);
  EventTmpMonitor monitor(dir.path(), kSomeoneElse);
  ASSERT_TRUE(monitor.Watch()) << std::strerror(errno);
  EXPECT_EQ(monitor.Check(now).size(), 1u);
  ASSERT_EQ(unlink(dir.Join(NameSecondsBefore(now, -2 * 3600)).c_str()), 0);
  EXPECT_EQ(monitor.Check(now).size(), 1u) << "free again";
  Plant(dir, now, 3 * 3600);
  ASSERT_TRUE(WatchReports(monitor));
  const std::vector<std::string> lines = monitor.Check(now);
  ASSERT_EQ(lines.size(), 1u) << Joined(lines);
  EXPECT_NE(lines[0].find("at 1 coming second"), std::string::npos) << lines[0];
}

// Another user who keeps taking names is told of again, at most once a
// minute, and at once when a press found no file of its own; names that stay
// as they were are not said again.
TEST(TakenNames, SaidAgainWhileNewOnesAreTakenAndAfterALostPress) {
  ScratchDir dir;
  const std::time_t now = std::time(nullptr);
  Plant(dir, now, 3600);
  EventTmpMonitor monitor(dir.path(), kSomeoneElse);
  ASSERT_TRUE(monitor.Watch()) << std::strerror(errno);
  ASSERT_EQ(monitor.Check(now).size(), 1u);
  const auto takeAnother = [&](int ahead) {
    Plant(dir, now, ahead);
    return WatchReports(monitor);
  };
  ASSERT_TRUE(takeAnother(3601));
  EXPECT_EQ(monitor.Check(now + 1), std::vector<std::string>{}) << "not twice in a minute";
  ASSERT_TRUE(takeAnother(3602));
  const std::vector<std::string> again = monitor.Check(now + kTakenRepeatSeconds);
  ASSERT_EQ(again.size(), 1u) << Joined(again);
  EXPECT_EQ(again[0].rfind("warning: still: presses cannot be recorded at 3 coming seconds", 0), 0u)
      << again[0];
  EXPECT_EQ(monitor.Check(now + 5 * kTakenRepeatSeconds), std::vector<std::string>{})
      << "no new name taken: nothing to say";
  monitor.NoteUnrecordedPress();
  EXPECT_EQ(monitor.Check(now + 5 * kTakenRepeatSeconds).size(), 1u) << "a lost press";
  EXPECT_EQ(monitor.Check(now + 5 * kTakenRepeatSeconds), std::vector<std::string>{});
}

// Names the writer can no longer meet, and the owner's own names, cost no press.
TEST(TakenNames, PastAndOwnNamesAreNotTaken) {
  ScratchDir dir;
  const std::time_t now = std::time(nullptr);
  Plant(dir, now, 5);
  Plant(dir, now, 3 * 3600);
  EventTmpMonitor own(dir.path(), kMe);
  EXPECT_EQ(own.Check(now), std::vector<std::string>{});
  ScratchDir other;
  Plant(other, now, -1);
  Plant(other, now, -3600);
  WriteBytes(other.Join("BTNE.99999999999999.plist"), "");  // no date the writer writes
  EventTmpMonitor monitor(other.path(), kSomeoneElse);
  EXPECT_EQ(monitor.Check(now), std::vector<std::string>{});
}

// Mounts a small file system on a directory of this process's own mount
// namespace; false when this process may not.
bool MountPrivately(const std::string& where, unsigned long flags, const char* options) {
  static const bool isolated =
      unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  return isolated && mount("tmpfs", where.c_str(), "tmpfs", flags, options) == 0;
}

// Fills dir with files (one big one, or many empty ones) until it refuses more.
void Fill(const ScratchDir& dir, bool inodes) {
  const std::string block(4096, 'x');
  for (int i = 0; i < 100000; ++i) {
    const int fd = open(dir.Join("filler" + std::to_string(inodes ? i : 0)).c_str(),
                        O_CREAT | O_WRONLY | O_APPEND, 0600);
    if (fd < 0) return;
    bool more =
        inodes || write(fd, block.data(), block.size()) == static_cast<ssize_t>(block.size());
    close(fd);
    if (!more) return;
  }
  FAIL() << "the file system never filled";
}

TEST(TmpRoom, FullNoInodesAndReadOnlyAreSaid) {
  const struct {
    const char* label;
    unsigned long flags;
    const char* options;
    bool fillInodes;
    const char* words;
  } cases[] = {
      {"no space", 0, "size=64k,mode=1777", false, "is full"},
      {"no inodes", 0, "nr_inodes=16,mode=1777", true, "has no free inodes"},
      {"read-only", MS_RDONLY, "mode=1777", false, "is mounted read-only"},
  };
  for (const auto& c : cases) {
    ScratchDir dir;
    if (!MountPrivately(dir.path(), c.flags, c.options))
      GTEST_SKIP() << "needs the right to mount a small tmpfs (root)";
    if (c.flags == 0) Fill(dir, c.fillInodes);
    EventTmpMonitor monitor(dir.path(), kMe);
    const std::vector<std::string> lines = monitor.Check(std::time(nullptr));
    ASSERT_EQ(lines.size(), 1u) << c.label << "\n" << Joined(lines);
    EXPECT_EQ(lines[0].rfind("warning: presses cannot be recorded: " + dir.path(), 0), 0u)
        << lines[0];
    EXPECT_NE(lines[0].find(c.words), std::string::npos) << lines[0];
    EXPECT_EQ(monitor.Check(std::time(nullptr)), std::vector<std::string>{})
        << c.label << ": said once";
    if (c.flags == 0) {
      ASSERT_EQ(system(("rm -f " + dir.path() + "/filler*").c_str()), 0);
      EXPECT_EQ(monitor.Check(std::time(nullptr)),
                std::vector<std::string>{dir.path() + " can take event files again"});
    }
    ASSERT_EQ(umount(dir.path().c_str()), 0) << std::strerror(errno);
  }
}

}  // namespace
}  // namespace pushscan::cli
