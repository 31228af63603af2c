// The emulator's fault options and the device model's silences: parsing, checks and what the device answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulator/model/device_model.h"
#include "emulator/src/options.h"
#include "pushscan_config.h"
#include "tests/support/clock_packet_fixture.h"
#include "tests/support/emulator_args.h"

namespace pushscan::emulator {
namespace {

// Feeds argument lists to the emulator's Parse and drives a DeviceModel directly, to pin down how
// faults are requested and what a device told to stay silent still does. The parser tests start
// from a fresh EmulatorOptions for each row, so fields a row does not mention show their defaults,
// and refused rows are matched on part of the error text. The model test writes the same two
// messages twice to one device, first with answers off and then on, and checks counters, queue and
// log in between.
TEST(FaultOptions, AcceptedLines) {
  struct Case {
    std::vector<std::string> args;
    AnswerKind answer;
    bool clockReply;
    int flood;
    UnplugTrigger unplugOn;
  };
  // The flood rows sit on both ends of the accepted range, 1 and 1000000; the refused table holds
  // their neighbours 0 and 1000001. A replug time is accepted with an unplug trigger alone,
  // without an unplug time.
  const Case cases[] = {
      {{}, AnswerKind::kAccept, true, 1, UnplugTrigger::kNever},
      {{"--answer", "none"}, AnswerKind::kNone, true, 1, UnplugTrigger::kNever},
      {{"--no-clock-reply"}, AnswerKind::kAccept, false, 1, UnplugTrigger::kNever},
      {{"--flood-requests", "1"}, AnswerKind::kAccept, true, 1, UnplugTrigger::kNever},
      {{"--flood-requests", "1000000"}, AnswerKind::kAccept, true, 1000000, UnplugTrigger::kNever},
      {{"--unplug-on", "modeshift"}, AnswerKind::kAccept, true, 1, UnplugTrigger::kModeShift},
      {{"--unplug-on", "clock", "--replug-at", "2"},
       AnswerKind::kAccept,
       true,
       1,
       UnplugTrigger::kClock},
      {{"--unplug-on", "clock", "--unplug-at", "1", "--replug-at", "2"},
       AnswerKind::kAccept,
       true,
       1,
       UnplugTrigger::kClock},
  };
  for (const Case& c : cases) {
    EmulatorOptions o;
    std::string error;
    // Calling front() on the empty first row would be undefined, so that row gets a label of its
    // own.
    const std::string line = c.args.empty() ? "(none)" : c.args.front();
    // Stops the test at the first refused line, because the checks below would otherwise read
    // options from a failed parse.
    ASSERT_TRUE(Parse(c.args, &o, &error)) << line << ": " << error;
    EXPECT_EQ(o.answer, c.answer) << line;
    EXPECT_EQ(o.clockReply, c.clockReply) << line;
    EXPECT_EQ(o.floodRequests, c.flood) << line;
    EXPECT_EQ(o.unplugOn, c.unplugOn) << line;
  }
}

TEST(FaultOptions, RefusedLines) {
  struct Case {
    std::vector<std::string> args;
    const char* message;  // a part of the error
  };
  // In the last row the replug at 2 comes before the unplug at 3, so it is refused even though a
  // trigger is given too; the accepted table has the same line with the unplug at 1.
  const Case cases[] = {
      {{"--flood-requests"}, "--flood-requests takes"},
      {{"--flood-requests", "0"}, "--flood-requests takes"},
      {{"--flood-requests", "-5"}, "--flood-requests takes"},
      {{"--flood-requests", "+5"}, "--flood-requests takes"},
      {{"--flood-requests", "1000001"}, "--flood-requests takes"},
      {{"--flood-requests", "99999999999999999999"}, "--flood-requests takes"},
      {{"--flood-requests", "3x"}, "--flood-requests takes"},
      {{"--unplug-on"}, "--unplug-on takes"},
      {{"--unplug-on", "press"}, "--unplug-on takes"},
      {{"--unplug-on", "ModeShift"}, "--unplug-on takes"},
      {{"--answer", "None"}, "--answer takes"},
      {{"--replug-at", "2"}, "--replug-at needs --unplug-at or --unplug-on"},
      {{"--unplug-on", "clock", "--unplug-at", "3", "--replug-at", "2"}, "after --unplug-at"},
  };
  for (const Case& c : cases) {
    EmulatorOptions o;
    std::string error;
    EXPECT_FALSE(Parse(c.args, &o, &error)) << c.args.front();
    // Matching a fragment ties each refusal to the option at fault while leaving the rest of the
    // wording free to change.
    EXPECT_NE(error.find(c.message), std::string::npos) << c.args.front() << ": " << error;
  }
}

TEST(FaultOptions, HelpNamesEveryFaultOption) {
  const std::string help = EmulatorUsage();
  // These are plain substrings of the help text, so the option entries include their placeholder,
  // and the last entry must appear with exactly this punctuation.
  for (const char* option :
       {"--answer KIND", "none", "--no-clock-reply", "--flood-requests N", "--unplug-on WHAT",
        "\"request\", \"unplug\", \"replug\" or \"fail-read\""}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace pushscan::emulator

namespace pushscan::model {
namespace {

using testsupport::WorkedClockPacket;

// A silent device still judges what it takes, but queues no answer; with its
// answers back on, the next message is answered as usual.
TEST(DeviceModelSilence, TakesTheMessageAndAnswersNothing) {
  const std::string command = DeviceModel::ExpectedModeShift(kNamespaceHost);
  const Bytes clock = WorkedClockPacket();
  DeviceModel device(kNamespaceHost);
  device.SetAnswer(AnswerKind::kNone);
  device.SetClockReply(false);
  ASSERT_TRUE(device.Write(reinterpret_cast<const std::uint8_t*>(command.data()), command.size()));
  ASSERT_TRUE(device.Write(clock.data(), clock.size()));
  // The counters go up although nothing is queued, which shows that silence holds back the answer
  // and not the handling of the message.
  EXPECT_EQ(device.modeShiftCount(), 1);
  EXPECT_EQ(device.clockCount(), 1);
  EXPECT_FALSE(device.HasQueued(InPipe::kBulk));
  const std::vector<std::string> log = device.TakeLog();
  // The log follows the order of the writes, with each message's verdict ahead of the note that
  // its answer was held back.
  EXPECT_EQ(log, (std::vector<std::string>{
                     "device: ModeShift command ok", "device: ModeShift left unanswered",
                     "device: clock 12/10/15 09:30 checksum ok", "device: clock reply withheld"}));
  EXPECT_EQ(DeviceModel::AnswerDocument(kNamespaceHost, AnswerKind::kNone, ""), "");

  // The same device is used on purpose: the silence must end with the setting, and nothing held
  // back earlier may turn up in the reads below.
  device.SetAnswer(AnswerKind::kAccept);
  device.SetClockReply(true);
  ASSERT_TRUE(device.Write(reinterpret_cast<const std::uint8_t*>(command.data()), command.size()));
  ASSERT_TRUE(device.Write(clock.data(), clock.size()));
  // Answers are read in the order the messages were written, the ModeShift document first and then
  // the four-byte clock reply, so swapping the reads would fail.
  Bytes answer;
  ASSERT_EQ(device.Read(InPipe::kBulk, &answer), ReadResult::kData);
  EXPECT_EQ(std::string(answer.begin(), answer.end()),
            DeviceModel::AnswerDocument(kNamespaceHost, AnswerKind::kAccept, ""));
  ASSERT_EQ(device.Read(InPipe::kBulk, &answer), ReadResult::kData);
  EXPECT_EQ(answer, (Bytes{0xEB, 0x81, 0x00, 0x00}));
}

}  // namespace
}  // namespace pushscan::model
