// Tests of the device model: status packets, command and clock judgement, unplugging.
#include "emulator/model/device_model.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/protocol/saved_documents.h"
#include "tests/support/clock_packet_fixture.h"

namespace pushscan::model {
namespace {

// Plays the host's side against a DeviceModel: documents and clock packets go in through Write,
// answers come back on the bulk pipe and status packets on the interrupt pipe. The tests then
// compare the reply, the lines TakeLog returns and the counts of accepted commands and clock
// packets. The answer and clock tables build a fresh device per case, so a count of 1 or a single
// log line belongs to that case alone. Matching commands must be built with the host name the
// device was given.
constexpr char kHost[] = "ns.example.org";

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

bool Write(DeviceModel& device, const Bytes& data) {
  return device.Write(data.data(), data.size());
}

// Uses EXPECT because a fatal ASSERT needs a function returning void; after a failed read the
// caller still gets a string of whatever data holds.
std::string ReadBulkText(DeviceModel& device) {
  Bytes data;
  EXPECT_EQ(device.Read(InPipe::kBulk, &data), ReadResult::kData);
  return std::string(data.begin(), data.end());
}

using testsupport::WorkedClockPacket;

TEST(DeviceModelStatus, PacketsCarryTheirKindInBytesTwoToFour) {
  DeviceModel device(kHost);
  struct Case {
    StatusKind kind;
    std::uint8_t byte2, byte3, byte4;
  };
  const Case cases[] = {{StatusKind::kIdle, 0, 0, 0},
                        {StatusKind::kPress, 0, 0, 7},
                        {StatusKind::kRequest, 0, 1, 0},
                        {StatusKind::kInk, 0, 2, 0}};
  // Code 7 goes along with all four kinds, but only the press may show it, in byte 4. Pushing
  // everything before reading also checks that packets leave in the order they came.
  for (const Case& c : cases) device.PushStatus(c.kind, 7);
  std::uint8_t sequence = 0;
  for (const Case& c : cases) {
    Bytes packet;
    ASSERT_EQ(device.Read(InPipe::kInterrupt, &packet), ReadResult::kData);
    ASSERT_EQ(packet.size(), kStatusPacketLength);
    EXPECT_EQ(packet[2], c.byte2);
    EXPECT_EQ(packet[3], c.byte3);
    EXPECT_EQ(packet[4], c.byte4);
    // The counter runs across kinds, not per kind: the four packets carry 0, 1, 2 and 3.
    EXPECT_EQ(packet[5], sequence++);
  }
  Bytes none;
  EXPECT_EQ(device.Read(InPipe::kInterrupt, &none), ReadResult::kEmpty);
}

TEST(DeviceModelCommand, ExpectedDocumentIsOneLineWithBothNamespaces) {
  const std::string doc = DeviceModel::ExpectedModeShift(kHost);
  EXPECT_EQ(doc.rfind("<?xml version=\"1.0\" encoding=\"utf-8\" ?><cmd xmlns:ivec=\"http://"
                      "ns.example.org/ns/cmd/2008/07/common/\" xmlns:mfx=\"http://ns.example.org"
                      "/ns/cmd/2008/07/velmo/\">",
                      0),
            0u);
  EXPECT_NE(doc.find("<ivec:jobID> </ivec:jobID>"), std::string::npos);
  EXPECT_NE(doc.find("<mfx:ijmode>1</mfx:ijmode>"), std::string::npos);
  EXPECT_EQ(doc.find('\n'), std::string::npos);
  // The opening jobID tag is 12 characters long, so its closing bracket sits 11 past the match,
  // where the first "> <" must begin.
  EXPECT_EQ(doc.find("> <"), doc.find("<ivec:jobID> <") + 11);  // the only space between tags
  // What the plug-in sends, byte for byte.
  EXPECT_EQ(DeviceModel::ExpectedModeShift(kNamespaceHost),
            testing::ReadCommandFile("modeshift.xml"));
}

TEST(DeviceModelCommand, AnswersFollowTheConfiguredKind) {
  struct Case {
    AnswerKind kind;
    const char* mustHold;
    bool startsWithDeclaration;
  };
  const Case cases[] = {
      {AnswerKind::kAccept, "<ivec:response>OK</ivec:response>", true},
      {AnswerKind::kRefuse, "<ivec:response_detail>DeviceBusy</ivec:response_detail>", true},
      {AnswerKind::kNoiseBefore, "<?xml ", false},
      {AnswerKind::kNoDeclaration, "<cmd ", false},
      {AnswerKind::kWrongRoot, "<rsp ", true},
  };
  for (const Case& c : cases) {
    DeviceModel device(kHost);
    device.SetAnswer(c.kind, "DeviceBusy");
    ASSERT_TRUE(Write(device, ToBytes(DeviceModel::ExpectedModeShift(kHost))));
    const std::string answer = ReadBulkText(device);
    EXPECT_NE(answer.find(c.mustHold), std::string::npos) << answer;
    EXPECT_EQ(answer.rfind("<?xml ", 0) == 0, c.startsWithDeclaration) << answer;
    // Noise pushes the declaration away from the start but leaves it in the text, so only the case
    // without one may lack it entirely.
    EXPECT_EQ(answer.find("<?xml") == std::string::npos, c.kind == AnswerKind::kNoDeclaration);
    // The configured answer does not change the judgement: even a refused command is logged as
    // right and counted.
    EXPECT_EQ(device.TakeLog(), std::vector<std::string>{"device: ModeShift command ok"});
    EXPECT_EQ(device.modeShiftCount(), 1);
  }
}

TEST(DeviceModelCommand, ADifferentDocumentIsRefusedAndNamesTheByte) {
  DeviceModel device(kHost);
  std::string doc = DeviceModel::ExpectedModeShift(kHost);
  // The declaration takes bytes 0 to 38 and "<cmd " 39 to 43, so byte 50 is the "i" of xmlns:ivec.
  // The length stays the same, which leaves the content as the only difference.
  doc[50] = 'X';
  ASSERT_TRUE(Write(device, ToBytes(doc)));
  EXPECT_NE(ReadBulkText(device).find("ParameterError"), std::string::npos);
  const std::string line = "device: command differs from ModeShift at byte 50 (" +
                           std::to_string(doc.size()) + " bytes)";
  EXPECT_EQ(device.TakeLog(), std::vector<std::string>{line});
  EXPECT_EQ(device.modeShiftCount(), 0);

  ASSERT_TRUE(Write(device, ToBytes(DeviceModel::ExpectedModeShift(kHost) + " ")));
  EXPECT_EQ(device.modeShiftCount(), 0);  // a longer text is no match either
}

TEST(DeviceModelClock, PacketsAreCheckedAndAlwaysAnswered) {
  struct Case {
    int offset;
    std::uint8_t value;
    const char* line;
    std::uint8_t status;
  };
  // Offset -1 leaves the packet as it is. Offset 35 is the last of its 36 bytes. The ':' at offset
  // 24 directly follows '9' in ASCII, so it catches a digit test whose upper limit is one too
  // high.
  const Case cases[] = {
      {-1, 0, "device: clock 12/10/15 09:30 checksum ok", 0},
      {35, 0x53, "device: clock 12/10/15 09:30 checksum bad (sum 0x01)", 2},
      {15, 0x13, "device: clock packet malformed (length byte)", 1},
      {31, 0x01, "device: clock packet malformed (padding after the time)", 1},
      {2, 0x01, "device: clock packet malformed (padding before the time)", 1},
      {20, '3', "device: clock packet malformed (time text)", 1},  // month 13
      {24, ':', "device: clock packet malformed (time text)", 1},
  };
  for (const Case& c : cases) {
    DeviceModel device(kHost);
    Bytes packet = WorkedClockPacket();
    if (c.offset >= 0) packet[static_cast<std::size_t>(c.offset)] = c.value;
    ASSERT_TRUE(Write(device, packet));
    EXPECT_EQ(device.TakeLog(), std::vector<std::string>{c.line});
    Bytes reply;
    ASSERT_EQ(device.Read(InPipe::kBulk, &reply), ReadResult::kData);
    // The third byte gives the verdict: 0 for a right packet, 1 for a malformed one, 2 for a bad
    // checksum. Only 0 raises the clock count.
    EXPECT_EQ(reply, (Bytes{0xEB, 0x81, c.status, 0x00}));
    EXPECT_EQ(device.clockCount(), c.status == 0 ? 1 : 0);
  }
}

TEST(DeviceModelTransfers, StrayDataIsRecordedAndNotAnswered) {
  DeviceModel device(kHost);
  ASSERT_TRUE(Write(device, Bytes{1, 2, 3}));
  EXPECT_EQ(device.TakeLog(),
            std::vector<std::string>{"device: unexpected bulk-out data (3 bytes)"});
  EXPECT_FALSE(device.HasQueued(InPipe::kBulk));
}

TEST(DeviceModelTransfers, UnpluggedDeviceFailsEveryTransferUntilReplugged) {
  DeviceModel device(kHost);
  device.PushStatus(StatusKind::kPress);
  ASSERT_TRUE(Write(device, ToBytes(DeviceModel::ExpectedModeShift(kHost))));
  // Drops the ModeShift line, so the list compared at the end starts with the unplugging. By now a
  // status packet and an answer are waiting, one in each pipe.
  device.TakeLog();
  device.Unplug();
  Bytes data;
  EXPECT_EQ(device.Read(InPipe::kInterrupt, &data), ReadResult::kGone);
  EXPECT_EQ(device.Read(InPipe::kBulk, &data), ReadResult::kGone);
  EXPECT_FALSE(Write(device, WorkedClockPacket()));
  // Pushed while unplugged, this press must be lost too: the interrupt pipe is empty after
  // replugging.
  device.PushStatus(StatusKind::kPress);
  device.Replug();
  EXPECT_EQ(device.Read(InPipe::kInterrupt, &data), ReadResult::kEmpty);  // queues were dropped
  EXPECT_EQ(device.Read(InPipe::kBulk, &data), ReadResult::kEmpty);
  EXPECT_EQ(
      device.TakeLog(),
      (std::vector<std::string>{"device: unplugged", "device: bulk-out while unplugged (36 bytes)",
                                "device: plugged in"}));
}

}  // namespace
}  // namespace pushscan::model
