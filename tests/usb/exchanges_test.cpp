// Tests of the ModeShift exchange and the clock packet over the fake backend.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "emulator/model/device_model.h"
#include "protocol/protocol.h"
#include "pushscan_config.h"
#include "tests/fakes/fake_usb.h"
#include "tests/support/counting_alloc.h"
#include "usb/discovery.h"
#include "usb/exchanges.h"

namespace pushscan {
namespace {

using fake::Bytes;
using fake::FakeOp;
using fake::FakeUsb;
using model::AnswerKind;

// Runs RunModeShiftExchange and SendClockPacket against the in-memory FakeUsb, then checks the
// returned status and the pipe calls the fake recorded. The fixture resets the one shared FakeUsb,
// adds a supported service at kHere (bus 1, root port 3) and opens link_ on it. A test picks the
// replies through SetAnswer, AnswerWith or an injected failure, and must do so before it starts
// the exchange. Expected codes for missing or cut answers come from calling ParseCommandResponse
// on the same text, so they follow the parser.
constexpr std::int32_t kHere = 0x01300000;

Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Gives the whole document the model would send, so a test can pad or cut it before handing it to
// AnswerWith.
std::string Answer(AnswerKind kind, const std::string& detail = "DeviceBusy") {
  return model::DeviceModel::AnswerDocument(kNamespaceHost, kind, detail);
}

class Exchanges : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeUsb::Instance().Reset();
    FakeUsb::Instance().AddService(fake::SupportedService(kHere));
    // A fatal failure here skips the test body, but gtest still runs TearDown, which then closes
    // link_ as it stands.
    ASSERT_EQ(OpenDeviceInterface(kHere, kProductId, &link_), 0);
  }
  void TearDown() override {
    // The link has to be closed before the count, because the fake's live objects must be back to
    // zero once nothing is open.
    CloseDeviceInterface(&link_);
    EXPECT_EQ(FakeUsb::Instance().LiveObjects(), 0);
  }
  // Answers every bulk-out write with the given texts, one after the other.
  void AnswerWith(std::vector<std::string> answers) {
    // The responder outlives this call and may be copied, so the queue is held by a shared_ptr:
    // every copy takes from the same list.
    auto shared = std::make_shared<std::vector<std::string>>(std::move(answers));
    FakeUsb::Instance().SetResponder([shared](const Bytes&) {
      std::vector<Bytes> replies;
      // Once the texts are used up, a further write gets no reply at all, not an empty one.
      if (!shared->empty()) {
        replies.push_back(ToBytes(shared->front()));
        shared->erase(shared->begin());
      }
      return replies;
    });
  }

  DeviceLink link_{};
};

TEST_F(Exchanges, ModeShiftAnswersAreJudged) {
  struct Case {
    AnswerKind kind;
    const char* detail;
    ProtocolStatus expected;
  };
  const Case cases[] = {
      {AnswerKind::kAccept, "", kStatusOk},
      {AnswerKind::kNoiseBefore, "", kStatusOk},
      {AnswerKind::kRefuse, "DeviceBusy", kStatusDeviceBusy},
      {AnswerKind::kRefuse, "WarmUpError", kStatusWarmUpError},
      {AnswerKind::kNoDeclaration, "", 65533},
      {AnswerKind::kWrongRoot, "", 65523},
  };
  for (const Case& c : cases) {
    FakeUsb::Instance().SetAnswer(c.kind, c.detail);
    EXPECT_EQ(RunModeShiftExchange(&link_), c.expected) << int(c.kind);
    // The model logs the command it received, not its answer, so the line is the same in every
    // row. Exactly one line is expected each time, which also needs the previous row's log to have
    // been taken away.
    EXPECT_EQ(FakeUsb::Instance().TakeModelLog(),
              std::vector<std::string>{"device: ModeShift command ok"});
  }
  // The calls of all six rows are collected here; the first write and first read stand for the
  // rest, as only the answers differ.
  const auto writes = FakeUsb::Instance().CallsOf(FakeOp::kWritePipe);
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes[0].pipe, link_.bulkOutPipe);
  EXPECT_EQ(writes[0].data, ToBytes(model::DeviceModel::ExpectedModeShift(kNamespaceHost)));
  const auto reads = FakeUsb::Instance().CallsOf(FakeOp::kReadPipe);
  ASSERT_FALSE(reads.empty());
  EXPECT_EQ(reads[0].pipe, link_.bulkInPipe);
  EXPECT_EQ(reads[0].capacity, kAnswerCapacity);
  EXPECT_EQ(reads[0].timeout, kReplyTimeoutMilliseconds);
}

TEST_F(Exchanges, ADeviceThatNeverAnswersIsGivenUpOnAfterTheTimeLimit) {
  FakeUsb::Instance().SetAnswer(AnswerKind::kNone);
  const auto began = std::chrono::steady_clock::now();
  EXPECT_EQ(RunModeShiftExchange(&link_), ParseCommandResponse(nullptr, ""));
  // Shows that the exchange waited out the full time limit and did not return early with the same
  // code.
  EXPECT_GE(std::chrono::steady_clock::now() - began,
            std::chrono::milliseconds(kReplyTimeoutMilliseconds));
  const auto reads = FakeUsb::Instance().CallsOf(FakeOp::kReadPipe);
  // One read only: a timeout is final and is not tried again.
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].status, kUsbErrTimeout);
}

TEST_F(Exchanges, AFailedWriteGivesItsLow16BitsAndReadsNothing) {
  // The failure is armed anew for each round. The last value shows that a status without a name
  // here passes through too: 0x7777 & 0xFFFF is still 0x7777.
  for (UsbStatus failure : {kUsbErrNoDevice, kUsbErrAborted, static_cast<UsbStatus>(0x7777)}) {
    FakeUsb::Instance().Fail(FakeOp::kWritePipe, failure);
    EXPECT_EQ(RunModeShiftExchange(&link_), static_cast<ProtocolStatus>(failure & 0xFFFF));
  }
  EXPECT_TRUE(FakeUsb::Instance().CallsOf(FakeOp::kReadPipe).empty());
}

TEST_F(Exchanges, AFailedReadIsJudgedAsAnEmptyAnswer) {
  FakeUsb::Instance().Fail(FakeOp::kReadPipe, kUsbErrStall);
  EXPECT_EQ(RunModeShiftExchange(&link_), ParseCommandResponse(nullptr, ""));
  // Without this the line above would also hold if an empty answer were judged as success.
  EXPECT_NE(ParseCommandResponse(nullptr, ""), kStatusOk);
}

TEST_F(Exchanges, AnAnswerOfExactly2048BytesIsJudgedWhole) {
  // Padding inside the document brings it to the capacity; the refusal's
  // detail and the root's end tag are the last bytes.
  std::string answer = Answer(AnswerKind::kRefuse);
  const std::size_t at = answer.find("<ivec:response>");
  // The spaces go in just before the response element and make up the difference: an answer of 700
  // bytes would get 1348 of them to reach 2048. The answer must start out shorter than the
  // capacity, or the unsigned subtraction wraps.
  answer.insert(at, std::string(kAnswerCapacity - answer.size(), ' '));
  ASSERT_EQ(answer.size(), kAnswerCapacity);
  AnswerWith({answer});
  EXPECT_EQ(RunModeShiftExchange(&link_), kStatusDeviceBusy);
  // The read filled its buffer completely, so an end marker written inside those bytes would have
  // cut the root's end tag.
  EXPECT_EQ(FakeUsb::Instance().CallsOf(FakeOp::kReadPipe).back().data.size(), kAnswerCapacity);
}

TEST_F(Exchanges, ALaterShorterAnswerEndsAtItsOwnBytes) {
  // The second answer is the first one cut after its response: were the
  // first one's bytes still behind it, its detail would be judged.
  const std::string whole = Answer(AnswerKind::kRefuse, "DeviceBusy");
  // Everything from the detail element on is dropped, so the second answer also lacks its closing
  // tags.
  const std::string cut = whole.substr(0, whole.find("<ivec:response_detail>"));
  AnswerWith({whole, cut});
  EXPECT_EQ(RunModeShiftExchange(&link_), kStatusDeviceBusy);
  const ProtocolStatus second = RunModeShiftExchange(&link_);
  EXPECT_EQ(second, ParseCommandResponse(nullptr, cut.c_str()));
  EXPECT_NE(second, kStatusDeviceBusy);
}

TEST_F(Exchanges, NoAllocationIsLostWhenAnyFails) {
  FakeUsb::Instance().SetAnswer(AnswerKind::kAccept);
  const std::int64_t points = alloctest::ForEachAllocationFailure(
      [&] { return RunModeShiftExchange(&link_); },
      [&](ProtocolStatus status, std::int64_t n) {
        // No allocation may fail unnoticed: a run that lost one must not report success.
        EXPECT_NE(status, kStatusOk) << "allocation " << n;
        EXPECT_EQ(alloctest::LiveBlocks(), 0) << "allocation " << n;
      });
  // A sweep that met no allocation would have checked nothing and still passed.
  EXPECT_GT(points, 0);
}

TEST_F(Exchanges, ABuildFailureSendsNothing) {
  alloctest::ResetAllocCounting();
  // Counted from the reset above, so this is the exchange's first allocation, made before anything
  // is written to the pipe.
  alloctest::FailAllocationNumber(1);
  EXPECT_EQ(RunModeShiftExchange(&link_), kStatusNoMemory);
  alloctest::ResetAllocCounting();
  EXPECT_TRUE(FakeUsb::Instance().CallsOf(FakeOp::kWritePipe).empty());
}

TEST_F(Exchanges, TheClockPacketGoesOutAndItsReplyIsRead) {
  SendClockPacket(&link_);
  const auto calls = FakeUsb::Instance().Calls();
  // Guards the index below, since size() - 2 would wrap on a shorter list. Counting from the end
  // passes over calls recorded while the link was opened.
  ASSERT_GE(calls.size(), 2u);
  const fake::FakeCall& write = calls[calls.size() - 2];
  const fake::FakeCall& read = calls.back();
  EXPECT_EQ(write.op, FakeOp::kWritePipe);
  EXPECT_EQ(write.pipe, link_.bulkOutPipe);
  ASSERT_EQ(write.data.size(), static_cast<std::size_t>(kClockPacketLength));
  EXPECT_EQ(read.op, FakeOp::kReadPipe);
  EXPECT_EQ(read.pipe, link_.bulkInPipe);
  EXPECT_EQ(read.capacity, kClockReplyCapacity);
  EXPECT_EQ(read.timeout, kReplyTimeoutMilliseconds);
  const auto log = FakeUsb::Instance().TakeModelLog();
  ASSERT_EQ(log.size(), 1u);
  // The model checks the packet's checksum itself, so the test need not know the packet's layout.
  EXPECT_NE(log[0].find("checksum ok"), std::string::npos) << log[0];
}

TEST_F(Exchanges, AFailedClockWriteReadsNoReply) {
  FakeUsb::Instance().Fail(FakeOp::kWritePipe, kUsbErrStall);
  SendClockPacket(&link_);
  EXPECT_TRUE(FakeUsb::Instance().CallsOf(FakeOp::kReadPipe).empty());
  // The earlier write failure is spent by now: a read can be recorded only if this second write
  // succeeds.
  FakeUsb::Instance().Fail(FakeOp::kReadPipe, kUsbErrStall);
  SendClockPacket(&link_);  // a failed reply read is ignored
  EXPECT_EQ(FakeUsb::Instance().CallsOf(FakeOp::kReadPipe).size(), 1u);
}

}  // namespace
}  // namespace pushscan
