// Tests of the removal of old event files: only our own old regular files of the event shape go.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "eventfile/event_tools.h"
#include "tests/eventfile/event_test_support.h"

namespace pushscan {
namespace {

using eventtest::ScratchDir;
using eventtest::WriteBytes;

// Builds a scratch directory from a table of entries, runs RemoveOldEventFiles on it and compares
// the returned count and the surviving names with the table. Make creates an entry and SetAge
// dates it back from kNow, the same time that is handed to the remover, so the real clock plays no
// part. Entries that cannot be made are left out of both expectations. A second test covers input
// for which the remover answers -1.
constexpr std::time_t kNow = 1735689600;  // any fixed time; ages are counted from it
constexpr int kDay = kEventKeepSeconds;

enum class Kind { kOwnFile, kOtherUsersFile, kLinkToOldFile, kDirectory };

struct Entry {
  const char* name;
  Kind kind;
  int ageSeconds;
  bool removed;
};

// The limit is inclusive: an age of exactly kDay goes, kDay - 60 stays. From the 13-digit name
// down the ages are all 2 * kDay, so age cannot be what keeps those entries.
const Entry kEntries[] = {
    {"BTNE.20241229000000.plist", Kind::kOwnFile, 2 * kDay, true},
    {"BTNE.20241230000000.plist", Kind::kOwnFile, kDay, true},
    {"BTNE.20241230000100.plist", Kind::kOwnFile, kDay - 60, false},
    {"BTNE.20241231000000.plist", Kind::kOwnFile, 0, false},
    {"BTNE.2024122900000.plist", Kind::kOwnFile, 2 * kDay, false},  // 13 digits: not an event name
    {"notes.txt", Kind::kOwnFile, 2 * kDay, false},
    {"BTNE.20241229000001.plist", Kind::kLinkToOldFile, 2 * kDay, false},
    {"BTNE.20241229000002.plist", Kind::kDirectory, 2 * kDay, false},
    {"BTNE.20241229000003.plist", Kind::kOtherUsersFile, 2 * kDay, false},
};

void SetAge(const std::string& path, int ageSeconds) {
  const timespec times[2] = {{kNow - ageSeconds, 0}, {kNow - ageSeconds, 0}};
  // AT_SYMLINK_NOFOLLOW dates a link itself; without it the call would date the target and leave
  // the link looking new.
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Makes one entry; false when this process cannot make it (another user's file needs root).
bool Make(const ScratchDir& dir, const ScratchDir& elsewhere, const Entry& entry) {
  const std::string path = dir.Join(entry.name);
  switch (entry.kind) {
    case Kind::kOwnFile:
    case Kind::kOtherUsersFile:
      WriteBytes(path, "event");
      if (entry.kind == Kind::kOtherUsersFile &&
          (geteuid() != 0 || chown(path.c_str(), 65534, 65534) != 0)) {
        // Left in place, the file would still be our own and old, so the remover would take it and
        // the count would be one too high.
        unlink(path.c_str());
        return false;
      }
      break;
    case Kind::kLinkToOldFile: {
      // The target has an event name and the same age, so a remover that followed the link would
      // find a file fit for removal.
      const std::string target = elsewhere.Join(entry.name);
      WriteBytes(target, "event");
      SetAge(target, entry.ageSeconds);
      EXPECT_EQ(symlink(target.c_str(), path.c_str()), 0);
      break;
    }
    case Kind::kDirectory: EXPECT_EQ(mkdir(path.c_str(), 0700), 0); break;
  }
  SetAge(path, entry.ageSeconds);
  return true;
}

TEST(EventCleanup, RemovesOnlyOwnOldRegularEventFiles) {
  ScratchDir dir;
  ScratchDir elsewhere;
  std::vector<std::string> kept;
  std::int32_t expectedRemoved = 0;
  for (const Entry& entry : kEntries) {
    if (!Make(dir, elsewhere, entry)) continue;
    if (entry.removed) {
      ++expectedRemoved;
    } else {
      kept.push_back(entry.name);
    }
  }
  // Names() returns sorted names, so the table's order has to be sorted away before comparing.
  std::sort(kept.begin(), kept.end());

  EXPECT_EQ(RemoveOldEventFiles(dir.path().c_str(), kNow, kEventKeepSeconds), expectedRemoved);
  EXPECT_EQ(dir.Names(), kept);
  EXPECT_EQ(elsewhere.Names(),
            std::vector<std::string>{"BTNE.20241229000001.plist"});  // the link's target
  EXPECT_EQ(RemoveOldEventFiles(dir.path().c_str(), kNow, kEventKeepSeconds), 0);
}

TEST(EventCleanup, RefusesWhatItCannotRead) {
  ScratchDir dir;
  const std::string file = dir.Join("plain");
  WriteBytes(file, "x");
  EXPECT_EQ(RemoveOldEventFiles(dir.Join("missing").c_str(), kNow, kDay), -1);
  EXPECT_EQ(RemoveOldEventFiles(file.c_str(), kNow, kDay), -1);
  EXPECT_EQ(RemoveOldEventFiles(nullptr, kNow, kDay), -1);
  EXPECT_EQ(RemoveOldEventFiles(dir.path().c_str(), kNow, -1), -1);
}

}  // namespace
}  // namespace pushscan
