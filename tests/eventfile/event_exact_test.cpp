// Tests of the exact event file reader: only the file under the one name, and only the owner's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "eventfile/event_exact.h"
#include "eventfile/eventfile.h"
#include "tests/eventfile/event_test_support.h"

namespace pushscan {
namespace {

using eventtest::EventBytes;
using eventtest::EventText;
using eventtest::LocalTime;
using eventtest::NameSecondsBefore;
using eventtest::ScratchDir;
using eventtest::WriteBytes;

// Puts an entry under the event name of the second kWritten, asks ReadEventFileWrittenAt for that
// second and checks both the record and the verdict left in EventFileEntry. A table runs through
// kinds of entry, modes and contents; single tests cover a foreign owner, files of neighbouring
// seconds and bad arguments. A refusal shows as -1, an emptied record and a check value that tells
// the reason. The last test ties EventFileName, which turns a time into a name, to
// EventNameSecondsAhead, which turns a name back into a distance in seconds.
const std::vector<std::string> kModels = {"KR6350"};
// Made from local clock fields because event names carry local time; the name
// BTNE.20250304050607.plist expected below therefore holds whatever zone the tests run in.
const std::time_t kWritten = LocalTime(2025, 3, 4, 5, 6, 7);
const uid_t kMe = geteuid();

std::string Good(std::int32_t port = 42) { return EventText("KR6350", port, EventBytes()); }

// One entry to be found under the expected name, and the verdict it must get. The maker is a
// function because links, directories and FIFOs need different calls, some with a second file
// beside the entry.
struct EntryCase {
  const char* label;
  // Makes the entry under path; dir may hold what it points at.
  std::function<void(const ScratchDir& dir, const std::string& path)> make;
  EventFileCheck check;
};

// Lets GoogleTest print the label of a failing case in place of the raw bytes of the struct.
void PrintTo(const EntryCase& c, std::ostream* out) { *out << c.label; }

void PutMode(const std::string& path, mode_t mode) {
  WriteBytes(path, Good());
  // The mode given at creation is cut down by the umask, so 0666 could end up as 0644; chmod sets
  // the exact bits the case is about.
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

const EntryCase kEntryCases[] = {
    {"own file 0644", [](const ScratchDir&, const std::string& p) { PutMode(p, 0644); },
     kEventFileTaken},
    {"own file 0600", [](const ScratchDir&, const std::string& p) { PutMode(p, 0600); },
     kEventFileTaken},
    {"nothing", [](const ScratchDir&, const std::string&) {}, kEventFileAbsent},
    {"group may write", [](const ScratchDir&, const std::string& p) { PutMode(p, 0664); },
     kEventFileOpenToOthers},
    {"others may write", [](const ScratchDir&, const std::string& p) { PutMode(p, 0646); },
     kEventFileOpenToOthers},
    {"mode 0666", [](const ScratchDir&, const std::string& p) { PutMode(p, 0666); },
     kEventFileOpenToOthers},
    {"link to a good file",
     [](const ScratchDir& d, const std::string& p) {
       // The target would be taken if it lay under the name itself, so the link is the one thing
       // left to refuse.
       PutMode(d.Join("elsewhere"), 0644);
       ASSERT_EQ(symlink(d.Join("elsewhere").c_str(), p.c_str()), 0);
     },
     kEventFileNotRegular},
    {"hard link of a good file",
     [](const ScratchDir& d, const std::string& p) {
       // A hard link shows the same owner, mode and content as the good file. What tells it apart
       // is the link count, which is 2 once link() has run.
       PutMode(d.Join("elsewhere"), 0644);
       ASSERT_EQ(link(d.Join("elsewhere").c_str(), p.c_str()), 0);
     },
     kEventFileLinked},
    {"directory",
     [](const ScratchDir&, const std::string& p) { ASSERT_EQ(mkdir(p.c_str(), 0755), 0); },
     kEventFileNotRegular},
    {"FIFO (never opened)",
     [](const ScratchDir&, const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); },
     kEventFileNotRegular},
    {"another model",
     [](const ScratchDir&, const std::string& p) {
       WriteBytes(p, EventText("KR9999", 42, EventBytes()));
     },
     kEventFileRejected},
    {"not a property list", [](const ScratchDir&, const std::string& p) { WriteBytes(p, "<?xml"); },
     kEventFileRejected},
    {"larger than an event file",
     [](const ScratchDir&, const std::string& p) {
       WriteBytes(p, std::string(kEventTextLimit + 1, ' '));
     },
     kEventFileRejected},
};

class ExactEntries : public ::testing::TestWithParam<EntryCase> {};

TEST_P(ExactEntries, OnlyTheOwnersOwnRegularFileIsTaken) {
  ScratchDir dir;
  const std::string path = dir.Join(NameSecondsBefore(kWritten, 0));
  GetParam().make(dir, path);
  EventFileRecord record{};
  EventFileEntry entry{};
  const std::int32_t result =
      ReadEventFileWrittenAt(dir.path().c_str(), kWritten, kMe, kModels, &record, &entry);
  EXPECT_EQ(entry.check, GetParam().check);
  // The path is reported for refused and absent entries too, so a caller can say which file was
  // meant.
  EXPECT_EQ(std::string(entry.path), path);
  if (GetParam().check == kEventFileTaken) {
    ASSERT_EQ(result, 0);
    EXPECT_EQ(std::string(record.path), path);
    EXPECT_STREQ(record.deviceName, "KR6350");
    EXPECT_EQ(record.port, 42);
    EXPECT_EQ(std::memcmp(record.eventData, EventBytes().data(), 32), 0);
    return;
  }
  EXPECT_EQ(result, -1);
  EXPECT_EQ(record.path[0], '\0');
  EXPECT_EQ(record.port, 0);
  // An absent entry has no owner to report. Every other refused entry in the table was made by
  // this process, so its owner must be kMe, even for a link, a directory or a FIFO.
  if (GetParam().check != kEventFileAbsent) {
    EXPECT_EQ(entry.ownerUid, kMe);
  }
}

INSTANTIATE_TEST_SUITE_P(Entries, ExactEntries, ::testing::ValuesIn(kEntryCases));

// A file of someone else's is refused whatever its content; its owner is told.
// Files owned by us stand in for another user's by naming another owner.
TEST(ExactReader, AnotherOwnersFileIsRefusedAndItsOwnerNamed) {
  ScratchDir dir;
  PutMode(dir.Join(NameSecondsBefore(kWritten, 0)), 0644);
  EventFileRecord record{};
  EventFileEntry entry{};
  // The file belongs to kMe while the call asks for kMe + 1, which gives an owner mismatch without
  // needing root to change the file's owner.
  EXPECT_EQ(ReadEventFileWrittenAt(dir.path().c_str(), kWritten, kMe + 1, kModels, &record, &entry),
            -1);
  EXPECT_EQ(entry.check, kEventFileForeign);
  EXPECT_EQ(entry.ownerUid, kMe);
  EXPECT_EQ(record.port, 0);
}

// Only the name of the given second is read: fresh files a second either side
// (what the directory reader would pick as the newest) are not.
TEST(ExactReader, ReadsOnlyTheNameOfTheGivenSecond) {
  ScratchDir dir;
  // The second argument counts backwards, so -1 names the second after kWritten and 1 the second
  // before. The ports 1, 2 and 3 tell which file was read.
  WriteBytes(dir.Join(NameSecondsBefore(kWritten, -1)), Good(1));
  WriteBytes(dir.Join(NameSecondsBefore(kWritten, 1)), Good(2));
  EventFileRecord record{};
  EventFileEntry entry{};
  EXPECT_EQ(ReadEventFileWrittenAt(dir.path().c_str(), kWritten, kMe, kModels, &record, &entry),
            -1);
  EXPECT_EQ(entry.check, kEventFileAbsent);
  WriteBytes(dir.Join(NameSecondsBefore(kWritten, 0)), Good(3));
  // The entry argument is optional: with nullptr the record is still filled.
  ASSERT_EQ(ReadEventFileWrittenAt(dir.path().c_str(), kWritten, kMe, kModels, &record, nullptr),
            0);
  EXPECT_EQ(record.port, 3);
}

TEST(ExactReader, BadArgumentsGiveMinusOne) {
  ScratchDir dir;
  EventFileRecord record{};
  EventFileEntry entry{};
  EXPECT_EQ(ReadEventFileWrittenAt(nullptr, kWritten, kMe, kModels, &record, &entry), -1);
  EXPECT_EQ(ReadEventFileWrittenAt(dir.path().c_str(), kWritten, kMe, {}, &record, &entry), -1);
  EXPECT_EQ(ReadEventFileWrittenAt(dir.path().c_str(), kWritten, kMe, kModels, nullptr, &entry),
            -1);
  // The directory alone has kEventPathLimit characters, which leaves no room for a slash, the name
  // and the terminator.
  const std::string longDirectory(kEventPathLimit, 'd');
  EXPECT_EQ(ReadEventFileWrittenAt(longDirectory.c_str(), kWritten, kMe, kModels, &record, &entry),
            -1);
}

TEST(EventNames, NameAndSecondsAheadAgree) {
  std::string name;
  ASSERT_TRUE(EventFileName(kWritten, &name));
  EXPECT_EQ(name, "BTNE.20250304050607.plist");
  const struct {
    const char* name;
    bool valid;
    // Seconds by which the name's time lies after kWritten, negative when it lies before: 06:06:07
    // against 05:06:07 gives 3600, and 05:06:06 gives -1.
    long ahead;
  } cases[] = {
      {"BTNE.20250304050607.plist", true, 0},  {"BTNE.20250304050608.plist", true, 1},
      {"BTNE.20250304050606.plist", true, -1}, {"BTNE.20250304060607.plist", true, 3600},
      {"BTNE.20250304050607.plis", false, 0},  {"BTNE.2025030405060x.plist", false, 0},
      {"BTNE.20251304050607.plist", false, 0}, {"XTNE.20250304050607.plist", false, 0},
  };
  for (const auto& c : cases) {
    // No valid case expects 99, so a call that returns true without setting the result is noticed.
    long ahead = 99;
    EXPECT_EQ(EventNameSecondsAhead(c.name, kWritten, &ahead), c.valid) << c.name;
    if (c.valid) {
      EXPECT_EQ(ahead, c.ahead) << c.name;
    }
  }
}

}  // namespace
}  // namespace pushscan
