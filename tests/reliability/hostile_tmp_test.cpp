// A hostile shared directory: entries others made under the event names, for the writer and the readers.
//
// Every case runs in a private directory with the names the writer and reader
// use in /tmp. What the event file tests already cover (links and directories
// under the writer's name; FIFOs, directories, links, large, malformed,
// mistyped, future and stale files for the reader) is not repeated here.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "eventfile/event_exact.h"
#include "eventfile/event_tools.h"
#include "eventfile/eventfile.h"
#include "tests/eventfile/event_test_support.h"

namespace pushscan {
namespace {

using eventtest::EventBytes;
using eventtest::EventText;
using eventtest::NameSecondsBefore;
using eventtest::ReadBytes;
using eventtest::ScratchDir;
using eventtest::WriteBytes;

const std::vector<std::string> kModels = {"KR6350"};

// A socket bound at path; the descriptor (closed by the caller) or -1.
int BindSocket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// What another user may leave under a name.
enum class Entry {
  kFifo,
  kSocket,
  kCharDevice,
  kLinkToDevice,
  kLinkLoop,
  kLinkToDirectory,
  kHardLink,
  kSparseHuge
};

const char* EntryName(Entry entry) {
  static const char* const kNames[] = {"FIFO",           "socket",           "character device",
                                       "link to device", "link loop",        "link to directory",
                                       "hard link",      "sparse 4 GiB file"};
  return kNames[static_cast<int>(entry)];
}

constexpr Entry kEntries[] = {Entry::kFifo,         Entry::kSocket,    Entry::kCharDevice,
                              Entry::kLinkToDevice, Entry::kLinkLoop,  Entry::kLinkToDirectory,
                              Entry::kHardLink,     Entry::kSparseHuge};

// Makes the entry at path; other holds a file and a directory it may point at.
// The socket's descriptor goes to *socketFd. False when this system refuses it.
bool MakeEntry(Entry entry, const std::string& path, const ScratchDir& other, int* socketFd) {
  switch (entry) {
    case Entry::kFifo: return mkfifo(path.c_str(), 0666) == 0;
    case Entry::kSocket: *socketFd = BindSocket(path); return *socketFd >= 0;
    case Entry::kCharDevice:  // the null device's numbers; needs the right to make nodes
      return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    case Entry::kLinkToDevice: return symlink("/dev/zero", path.c_str()) == 0;
    case Entry::kLinkLoop: return symlink(path.c_str(), path.c_str()) == 0;
    case Entry::kLinkToDirectory: return symlink(other.path().c_str(), path.c_str()) == 0;
    case Entry::kHardLink: return link(other.Join("precious").c_str(), path.c_str()) == 0;
    case Entry::kSparseHuge: {
      const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644);
      const bool made = fd >= 0 && ftruncate(fd, off_t{4} << 30) == 0;
      if (fd >= 0) close(fd);
      return made;
    }
  }
  return false;
}

// A directory the entries may point into, holding one file that must stay as it is.
void FillOther(const ScratchDir& other) { WriteBytes(other.Join("precious"), "precious"); }

// The writer never opens, follows or replaces what lies under its name, and
// returns at once (a FIFO would block a writer that opened it).
TEST(HostileTmp, WriterRefusesEveryEntryUnderItsName) {
  const std::time_t now = std::time(nullptr);
  const std::string name = NameSecondsBefore(now, 0);
  const std::vector<std::uint8_t> bytes = EventBytes();
  for (const Entry entry : kEntries) {
    ScratchDir dir;
    ScratchDir other;
    FillOther(other);
    int socketFd = -1;
    if (!MakeEntry(entry, dir.Join(name), other, &socketFd)) {
      std::printf("[ note ] %s cannot be made here; not tried\n", EntryName(entry));
      continue;
    }
    struct stat before {};
    ASSERT_EQ(lstat(dir.Join(name).c_str(), &before), 0);
    char written[kEventPathLimit] = "x";
    EXPECT_EQ(WriteEventFileAt(dir.path().c_str(), "KR6350", 7, bytes.data(), 32, now, written), -1)
        << EntryName(entry);
    EXPECT_STREQ(written, "") << EntryName(entry);
    struct stat after {};
    ASSERT_EQ(lstat(dir.Join(name).c_str(), &after), 0) << EntryName(entry);
    EXPECT_EQ(after.st_ino, before.st_ino) << EntryName(entry);
    EXPECT_EQ(after.st_mode, before.st_mode) << EntryName(entry);
    EXPECT_EQ(after.st_size, before.st_size) << EntryName(entry);
    EXPECT_EQ(ReadBytes(other.Join("precious")), "precious") << EntryName(entry);
    EXPECT_EQ(other.Names(), std::vector<std::string>{"precious"}) << EntryName(entry);
    if (socketFd >= 0) close(socketFd);
  }
}

// Under the newest fresh name the reader finds one of these and goes on to
// the good, older file, without blocking and without reading the entry whole.
TEST(HostileTmp, ReaderPassesOverEveryEntryUnderAFreshName) {
  for (const Entry entry : kEntries) {
    ScratchDir dir;
    ScratchDir other;
    FillOther(other);
    const std::time_t now = std::time(nullptr);
    const std::string good = dir.Join(NameSecondsBefore(now, 20));
    WriteBytes(good, EventText("KR6350", 42, EventBytes()));
    int socketFd = -1;
    if (!MakeEntry(entry, dir.Join(NameSecondsBefore(now, 5)), other, &socketFd)) {
      std::printf("[ note ] %s cannot be made here; not tried\n", EntryName(entry));
      continue;
    }
    EventFileRecord record{};
    ASSERT_EQ(FindEventFileIn(dir.path().c_str(), kModels, &record), 0) << EntryName(entry);
    EXPECT_EQ(std::string(record.path), good) << EntryName(entry);
    EXPECT_EQ(record.port, 42) << EntryName(entry);
    EXPECT_EQ(ReadBytes(other.Join("precious")), "precious") << EntryName(entry);
    if (socketFd >= 0) close(socketFd);
  }
}

// The host's reader of the one name a press's second gives: each entry is
// refused at once, without being opened for its content, and what it is and
// whose it is are told.
TEST(HostileTmp, ExactReaderRefusesEveryEntryUnderThePressName) {
  const std::time_t now = std::time(nullptr);
  for (const Entry entry : kEntries) {
    ScratchDir dir;
    ScratchDir other;
    FillOther(other);
    int socketFd = -1;
    if (!MakeEntry(entry, dir.Join(NameSecondsBefore(now, 0)), other, &socketFd)) {
      std::printf("[ note ] %s cannot be made here; not tried\n", EntryName(entry));
      continue;
    }
    EventFileRecord record{};
    EventFileEntry seen{};
    EXPECT_EQ(ReadEventFileWrittenAt(dir.path().c_str(), now, geteuid(), kModels, &record, &seen),
              -1)
        << EntryName(entry);
    const EventFileCheck expected = entry == Entry::kHardLink     ? kEventFileLinked
                                    : entry == Entry::kSparseHuge ? kEventFileRejected
                                                                  : kEventFileNotRegular;
    EXPECT_EQ(seen.check, expected) << EntryName(entry);
    EXPECT_EQ(seen.ownerUid, geteuid()) << EntryName(entry);
    EXPECT_EQ(record.path[0], '\0') << EntryName(entry);
    EXPECT_EQ(ReadBytes(other.Join("precious")), "precious") << EntryName(entry);
    if (socketFd >= 0) close(socketFd);
  }
}

// A link to a good event file elsewhere is not followed: a reader that did
// would report a press the device never made.
TEST(HostileTmp, ReaderDoesNotFollowALinkToAGoodFile) {
  ScratchDir dir;
  ScratchDir other;
  WriteBytes(other.Join("planted"), EventText("KR6350", 666, EventBytes()));
  ASSERT_EQ(symlink(other.Join("planted").c_str(),
                    dir.Join(NameSecondsBefore(std::time(nullptr), 5)).c_str()),
            0);
  EventFileRecord record{};
  EXPECT_EQ(FindEventFileIn(dir.path().c_str(), kModels, &record), -1);
  EXPECT_EQ(record.port, 0);
}

// A crowded /tmp: 100,000 entries, most of them other programs' files, some
// stale event files and a run of fresh but broken ones in front of the good
// file. One call must find the good file; its time is printed for the record.
TEST(HostileTmp, FindsTheGoodFileAmongOneHundredThousandEntries) {
  constexpr int kEntriesTotal = 100000;
  constexpr int kStale = 5000;
  constexpr int kBroken = 30;  // fresh names, 1 to 30 seconds back
  ScratchDir dir;
  for (int i = 0; i < kEntriesTotal - kStale - kBroken - 1; ++i) {
    const int fd =
        open(dir.Join("other-" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644);
    ASSERT_GE(fd, 0) << i;
    close(fd);
  }
  // The fresh names come last: making the clutter can take many seconds on a
  // busy machine, and the good file must still be inside its minute when read.
  const std::time_t now = std::time(nullptr);
  for (int i = 0; i < kStale; ++i) WriteBytes(dir.Join(NameSecondsBefore(now, 3600 + i)), "");
  const std::string good = dir.Join(NameSecondsBefore(now, kBroken + 5));
  WriteBytes(good, EventText("KR6350", 42, EventBytes()));
  for (int i = 1; i <= kBroken; ++i)
    WriteBytes(dir.Join(NameSecondsBefore(now, i)), "<?xml version=\"1.0\"?><plist");
  ASSERT_EQ(dir.Names().size(), static_cast<std::size_t>(kEntriesTotal));
  EventFileRecord record{};
  const auto began = std::chrono::steady_clock::now();
  const std::int32_t found = FindEventFileIn(dir.path().c_str(), kModels, &record);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
  std::printf(
      "[ figure ] FindEventFileIn over %d entries (%d fresh but broken in front): %.1f ms\n",
      kEntriesTotal, kBroken, ms);
  ASSERT_EQ(found, 0);
  EXPECT_EQ(std::string(record.path), good);
}

}  // namespace
}  // namespace pushscan
