// Tests of button presses: the one-second window, the event file, the callback and the quiet period.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "eventfile/event_parse.h"
#include "eventfile/eventfile.h"
#include "plugin/monitor.h"
#include "pushscan_config.h"
#include "tests/fakes/wall_clock_step.h"
#include "tests/plugin/plugin_fixture.h"
#include "usb/exchanges.h"

namespace pushscan::plugintest {
namespace {

using model::StatusKind;

// The tests push delayed packets at the fake device while the plug-in's worker runs, then compare
// three results: the host's recorded callbacks, the new event files and the fake's log of reads
// and writes. Each start waits until the worker's first interrupt read is pending before anything
// is pushed, because the delays are chosen around the one-second window that opens with that wait.
// Event files are on the real disk, so they are told apart by a listing made before the start and
// by the port they record.
constexpr double kPromptly = 0.6;
constexpr std::int32_t kMovedLocation = 0x02700000;

// The event file at name in /tmp, when it is one of this test's devices.
bool ReadEventFile(const std::string& name, EventFileRecord* record) {
  std::ifstream in(std::string(kEventDirectory) + "/" + name, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  *record = EventFileRecord{};
  if (ParseEventFile(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                     {kModelName}, record) != 0) {
    return false;
  }
  // Both ports are accepted because a test may change location_ after the start, and the file then
  // carries the moved value.
  return record->port == kHere || record->port == kMovedLocation;
}

std::set<std::string> EventFiles() {
  std::set<std::string> names;
  if (DIR* dir = opendir(kEventDirectory)) {
    while (dirent* entry = readdir(dir)) {
      // Only the name is checked here, so files of other programs are included until NewEventFiles
      // filters them.
      if (std::strncmp(entry->d_name, "BTNE.", 5) == 0) names.insert(entry->d_name);
    }
    closedir(dir);
  }
  return names;
}

// Builds a 40-byte packet with the button in byte 4 and a running pattern after it, so two presses
// differ along their whole length: at byte 5, marker 0x10 gives 0x15 and marker 0x40 gives 0x45.
fake::Bytes Press(std::uint8_t button, std::uint8_t marker) {
  fake::Bytes packet(40, 0);
  packet[4] = button;
  for (std::size_t i = 5; i < packet.size(); ++i) packet[i] = static_cast<std::uint8_t>(marker + i);
  return packet;
}

class PressTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    // Listed before any start, so that every file the worker makes later counts as new.
    before_ = EventFiles();
  }
  void TearDown() override {
    // The base class stops the worker first; no further event file can then appear after the
    // listing below.
    PluginTest::TearDown();
    for (const std::string& name : NewEventFiles()) {
      unlink((std::string(kEventDirectory) + "/" + name).c_str());
    }
  }
  // Starts and waits until the worker's first wait has begun.
  void StartWatching() {
    ASSERT_EQ(Start(), 0);
    ASSERT_TRUE(WaitForInterruptRead());
    // Taken once the read has been seen, so it is never earlier than the worker's own start of the
    // wait. A packet pushed after this with a delay of 1100 ms is therefore past the one-second
    // window.
    waitBegan_ = Clock::now();
  }
  // New event files of this test's devices; /tmp is shared with other programs.
  std::set<std::string> NewEventFiles() {
    std::set<std::string> made;
    EventFileRecord record{};
    for (const std::string& name : EventFiles()) {
      if (before_.count(name) == 0 && ReadEventFile(name, &record)) made.insert(name);
    }
    return made;
  }
  // The one new event file of this test's devices.
  bool ReadNewEventFile(EventFileRecord* record) {
    const std::set<std::string> made = NewEventFiles();
    // Fails for two new files as well as for none, so a repeated test round has to delete its file
    // first.
    return made.size() == 1 && ReadEventFile(*made.begin(), record);
  }
  // Waits until the worker reads the interrupt pipe again after `reads` reads.
  bool WaitForReadsAfter(std::size_t reads, milliseconds timeout) {
    return FakeUsb::Instance().WaitForCalls(
        [&](const std::vector<fake::FakeCall>& all) {
          std::size_t n = 0;
          for (const auto& c : all) n += c.op == FakeOp::kReadPipe && c.pipe == kInterruptPipe;
          return n > reads;
        },
        timeout);
  }

  std::set<std::string> before_;
  Clock::time_point waitBegan_;
};

TEST_F(PressTest, APressWithinTheFirstSecondIsIgnoredAndALaterOneReported) {
  StartWatching();
  const fake::Bytes early = Press(5, 0x10);
  const fake::Bytes late = Press(7, 0x40);
  FakeUsb::Instance().PushPacket(early, milliseconds(500));
  FakeUsb::Instance().PushPacket(late, milliseconds(1100));
  ASSERT_TRUE(host_.WaitForCalls(1, milliseconds(4000)));
  const auto calls = host_.Calls();
  // One call, not two: the press at 500 ms fell inside the window and left no trace.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].event, kScanEvent);
  EXPECT_EQ(calls[0].location, &location_);
  EXPECT_EQ(calls[0].cookie, &host_);
  EXPECT_NE(calls[0].thread, std::this_thread::get_id());
  EXPECT_GE(std::chrono::duration<double>(calls[0].at - waitBegan_).count(), 1.0);

  EventFileRecord record{};
  ASSERT_TRUE(ReadNewEventFile(&record));
  EXPECT_EQ(record.port, kHere);
  // Covers the first 32 of the packet's 40 bytes; the pattern shows that the data is the later
  // press's, not the early one's.
  EXPECT_EQ(std::memcmp(record.eventData, late.data(), 32), 0);

  // In the quiet period now: Stop ends the worker at its next sleep.
  const std::size_t reads = InterruptReads();
  EXPECT_LT(TimedStop(), kPromptly);
  // An unchanged count shows that the worker ended without starting another read.
  EXPECT_EQ(InterruptReads(), reads);
}

TEST_F(PressTest, TheWindowHoldsWhenTheWallClockIsStepped) {
  const std::int64_t steps[] = {-3600, 3600};  // back an hour, or forward
  for (std::size_t round = 0; round < std::size(steps); ++round) {
    StartWatching();  // the wait's start is taken
    // Stepped after the wait has begun, so that a window measured by the wall clock would go wrong
    // both ways. After -3600 the press at 1100 ms would seem about 3599 s before the start and be
    // ignored; after +3600 the press at 500 ms would seem an hour late and button 5 would be
    // reported.
    fake::SetWallClockOffset(steps[round]);
    FakeUsb::Instance().PushPacket(Press(5, 0x10), milliseconds(500));
    FakeUsb::Instance().PushPacket(Press(7, 0x40), milliseconds(1100));
    // The host is shared by the rounds and keeps its calls, so round 0 waits for one call and
    // round 1 for two.
    const bool called = host_.WaitForCalls(round + 1, milliseconds(4000));
    // Put right before the assertions, which leave the test at once when they fail.
    fake::SetWallClockOffset(0);
    ASSERT_TRUE(called) << "step " << steps[round];
    const auto calls = host_.Calls();
    ASSERT_EQ(calls.size(), round + 1) << "step " << steps[round];
    EXPECT_GE(std::chrono::duration<double>(calls[round].at - waitBegan_).count(), 1.0);
    EventFileRecord record{};
    ASSERT_TRUE(ReadNewEventFile(&record)) << "step " << steps[round];
    EXPECT_EQ(record.eventData[4], 7) << "step " << steps[round];
    EXPECT_EQ(TWAINButtonPluginStop(), 0);
    // before_ is not taken again between rounds, so this file would count as a second new one in
    // the next round.
    for (const std::string& name : NewEventFiles()) {
      unlink((std::string(kEventDirectory) + "/" + name).c_str());
    }
    FakeUsb::Instance().Reset();
    FakeUsb::Instance().AddService(fake::SupportedService(kHere));
  }
}

TEST_F(PressTest, ADeviceThatNeverAnswersItsRequestDoesNotHoldTheWorker) {
  StartWatching();
  FakeUsb::Instance().SetAnswer(model::AnswerKind::kNone);
  FakeUsb::Instance().PushStatus(StatusKind::kRequest);
  FakeUsb::Instance().PushPacket(Press(6, 0x30), milliseconds(1100));
  // The limit includes the reply timeout, since the worker may wait that long for the answer
  // before it gets to the press.
  ASSERT_TRUE(host_.WaitForCalls(1, milliseconds(kReplyTimeoutMilliseconds + 8000)));
  // The unanswered command counts as refused: no clock packet followed it.
  const auto writes = FakeUsb::Instance().CallsOf(FakeOp::kWritePipe);
  // A request that is answered leads to two writes, as
  // ARequestPacketWithAButtonIsAPressAndNoExchange shows; here only the first is made.
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].data.size(), model::DeviceModel::ExpectedModeShift(kNamespaceHost).size());
  EventFileRecord record{};
  ASSERT_TRUE(ReadNewEventFile(&record));
  EXPECT_EQ(record.eventData[4], 6);
}

TEST_F(PressTest, NoPacketIsReadForFiveSecondsAfterANotification) {
  StartWatching();
  FakeUsb::Instance().PushPacket(Press(1, 0), milliseconds(1100));
  ASSERT_TRUE(host_.WaitForCalls(1, milliseconds(4000)));
  const Clock::time_point notified = host_.Calls()[0].at;
  const std::size_t reads = InterruptReads();
  // Pushed during the quiet period, so a worker that did not pause would have a packet to read
  // early.
  FakeUsb::Instance().PushStatus(StatusKind::kRequest);
  ASSERT_TRUE(WaitForReadsAfter(reads, milliseconds(8000)));
  const auto all = FakeUsb::Instance().CallsOf(FakeOp::kReadPipe);
  // `reads` counts interrupt reads while `all` holds reads of every pipe. The index still finds
  // the first read after the notification, because no request was served before it and so no bulk
  // read comes earlier in the list.
  EXPECT_GE(std::chrono::duration<double>(all[reads].at - notified).count(), 4.9);
}

TEST_F(PressTest, ThePortIsTheLocationAtTheMomentOfThePress) {
  StartWatching();
  // Start was given the address of location_, so the worker sees the new value when it looks there
  // at the press.
  location_ = kMovedLocation;  // the host changes its value; the device stays where it is
  FakeUsb::Instance().PushPacket(Press(2, 0), milliseconds(1100));
  ASSERT_TRUE(host_.WaitForCalls(1, milliseconds(4000)));
  EventFileRecord record{};
  ASSERT_TRUE(ReadNewEventFile(&record));
  EXPECT_EQ(record.port, kMovedLocation);
  EXPECT_EQ(host_.Calls()[0].location, &location_);
}

TEST_F(PressTest, ARequestPacketWithAButtonIsAPressAndNoExchange) {
  StartWatching();
  FakeUsb::Instance().PushStatus(StatusKind::kRequest, milliseconds(200));  // served meanwhile
  // Byte 4 holds button 3, which decides the case: the packet is treated as a press although it is
  // also a request.
  FakeUsb::Instance().PushPacket(fake::Bytes{0, 0, 0, 1, 3}, milliseconds(1100));
  ASSERT_TRUE(host_.WaitForCalls(1, milliseconds(4000)));
  EXPECT_EQ(FakeUsb::Instance().CallsOf(FakeOp::kWritePipe).size(), 2u);  // the first request's
  EventFileRecord record{};
  ASSERT_TRUE(ReadNewEventFile(&record));
  EXPECT_EQ(record.eventData[4], 3);
  // The packet has only five bytes, so the rest of the event data must be zero, not left over from
  // an earlier packet.
  for (int i = 5; i < 32; ++i) EXPECT_EQ(record.eventData[i], 0) << i;
}

TEST_F(PressTest, ADroppedPressHasNoCallbackAndNoQuietPeriod) {
  struct Case {
    const char* name;
    bool otherModel;  // the attachment check fails at the press
    bool fileTaken;   // the event file's name is taken
  };
  const Case cases[] = {{"another model appeared", true, false},
                        {"the event file exists", false, true}};
  for (const Case& c : cases) {
    StartWatching();
    std::vector<std::string> taken;
    if (c.fileTaken) {
      // Every name of the next few seconds exists already.
      for (std::time_t t = std::time(nullptr); t < std::time(nullptr) + 5; ++t) {
        std::tm local{};
        localtime_r(&t, &local);
        char name[64];
        std::strftime(name, sizeof name, "/tmp/BTNE.%Y%m%d%H%M%S.plist", &local);
        const int fd = open(name, O_CREAT | O_EXCL | O_WRONLY, 0644);
        if (fd >= 0) {
          close(fd);
          taken.push_back(name);
        }
      }
    }
    if (c.otherModel) {
      fake::FakeService other = fake::SupportedService(kThere);
      other.numbers.idProduct = 0x1234;
      FakeUsb::Instance().AddService(other);
    }
    FakeUsb::Instance().PushPacket(Press(1, 0), milliseconds(1100));
    ASSERT_TRUE(FakeUsb::Instance().WaitForCalls(
        [](const std::vector<fake::FakeCall>& all) {
          for (const auto& call : all) {
            if (call.op == FakeOp::kReadPipe && call.data.size() == 40) return true;
          }
          return false;
        },
        milliseconds(4000)))
        << c.name;
    const Clock::time_point pressed = Clock::now();
    ASSERT_TRUE(WaitForInterruptRead()) << c.name;    // the next wait has begun
    EXPECT_LT(SecondsSince(pressed), 1.0) << c.name;  // no five-second pause
    EXPECT_TRUE(host_.Calls().empty()) << c.name;
    for (const std::string& name : taken) unlink(name.c_str());
    EXPECT_EQ(NewEventFiles().size(), 0u) << c.name;
    EXPECT_EQ(TWAINButtonPluginStop(), 0);
    FakeUsb::Instance().Reset();
    FakeUsb::Instance().AddService(fake::SupportedService(kHere));
  }
}

}  // namespace
}  // namespace pushscan::plugintest
