// Tests of Start and Stop and of the worker's handling of device requests (no press reported).
#include <gtest/gtest.h>

#include <string>

#include "plugin/monitor.h"
#include "pushscan_config.h"
#include "tests/plugin/plugin_fixture.h"
#include "tests/support/counting_alloc.h"

namespace pushscan::plugintest {
namespace {

using model::AnswerKind;
using model::StatusKind;

constexpr double kPromptly = 0.6;  // loose bound for "at once" and "within about 100 ms"

// This differs from a supported service in idProduct alone, so a test that tells the two apart
// rests on that one number.
fake::FakeService OtherModel(std::int32_t location) {
  fake::FakeService s = fake::SupportedService(location);
  s.numbers.idProduct = 0x1234;
  return s;
}

// The return value and the watching state are checked separately because Start can return 0
// without watching. With a second device or another model on the bus it reports success, yet opens
// no interface and leaves no context. A missing or misplaced device gives -1.
TEST_F(PluginTest, StartResults) {
  struct Case {
    const char* name;
    std::vector<fake::FakeService> services;
    std::int32_t expected;
    // Whether a worker and an open interface are expected after Start; this can be false even when
    // expected is 0.
    bool watching;
  };
  const Case cases[] = {
      {"the device", {fake::SupportedService(kHere)}, 0, true},
      {"no device", {}, -1, false},
      {"the device elsewhere", {fake::SupportedService(kThere)}, -1, false},
      {"another model beside it", {fake::SupportedService(kHere), OtherModel(kThere)}, 0, false},
      {"two devices", {fake::SupportedService(kHere), fake::SupportedService(kThere)}, 0, false},
  };
  for (const Case& c : cases) {
    // The fake is one shared instance, so services and logged calls from the previous row must be
    // cleared before this row's bus is built.
    FakeUsb::Instance().Reset();
    for (const auto& s : c.services) FakeUsb::Instance().AddService(s);
    EXPECT_EQ(Start(), c.expected) << c.name;
    EXPECT_EQ(FakeUsb::Instance().OpenObjects(), c.watching ? 1 : 0) << c.name;
    EXPECT_EQ(CurrentMonitorContext() != nullptr, c.watching) << c.name;
    // In the rows that are not watching there is no worker to wait for, so this wait would fail
    // there.
    if (c.watching) {
      EXPECT_TRUE(WaitForInterruptRead()) << c.name;
    }
    // Stop must return 0 in every row, including those where Start failed or chose not to watch.
    EXPECT_EQ(TWAINButtonPluginStop(), 0) << c.name;
    EXPECT_EQ(FakeUsb::Instance().LiveObjects(), 0) << c.name;
    EXPECT_TRUE(WaitForThreadCount(baseThreads_)) << c.name;
  }
}

// The three rows break Start at successive steps: making the interface, opening it and reading its
// pipes. Whatever the earlier steps acquired has to be given back before -1 is returned, since no
// Stop follows to do it.
TEST_F(PluginTest, StartFailuresLeaveNothingBehind) {
  struct Case {
    const char* name;
    FakeOp op;
  };
  const Case cases[] = {
      {"interface cannot be made", FakeOp::kCreate},
      {"interface cannot be opened", FakeOp::kOpen},
      {"pipes cannot be read", FakeOp::kGetPipeProperties},
  };
  for (const Case& c : cases) {
    FakeUsb::Instance().Reset();
    FakeUsb::Instance().AddService(fake::SupportedService(kHere));
    FakeUsb::Instance().Fail(c.op, kUsbErrGeneral, -1);
    EXPECT_EQ(Start(), -1) << c.name;
    EXPECT_EQ(CurrentMonitorContext(), nullptr) << c.name;
    EXPECT_EQ(FakeUsb::Instance().LiveObjects(), 0) << c.name;
    // The count is compared at once instead of being waited for. A thread that had run and been
    // joined could still be listed for a moment, so this expects that a failed Start created no
    // worker in the first place.
    EXPECT_EQ(ThreadCount(), baseThreads_) << c.name;
  }
  // A null location pointer is refused with -1 even though the host and callback are valid.
  EXPECT_EQ(TWAINButtonPluginStart(nullptr, &host_, nullptr, RecordingHost::Callback), -1);

  // A registry that cannot be walked fails the attachment check: success, nothing watched.
  FakeUsb::Instance().Reset();
  FakeUsb::Instance().AddService(fake::SupportedService(kHere));
  FakeUsb::Instance().Fail(FakeOp::kBeginWalk, kUsbErrGeneral);
  EXPECT_EQ(Start(), 0);
  EXPECT_EQ(CurrentMonitorContext(), nullptr);
  // No create call in the log shows that the attachment check comes before any interface is made.
  EXPECT_TRUE(FakeUsb::Instance().CallsOf(FakeOp::kCreate).empty());

  FakeUsb::Instance().Reset();
  FakeUsb::Instance().AddService(fake::SupportedService(kHere));
  // Counting restarts after the fake is set up, so that number 1 is the first counted allocation
  // made by Start.
  alloctest::ResetAllocCounting();
  alloctest::FailAllocationNumber(1);  // the context itself
  EXPECT_EQ(Start(), -1);
  // The armed failure is cleared before the log is read, so the checks themselves run with normal
  // allocation.
  alloctest::ResetAllocCounting();
  // An empty call log shows that the context is allocated before the bus is touched, so this
  // failure has no USB state to undo.
  EXPECT_TRUE(FakeUsb::Instance().Calls().empty());
}

// A second Start is refused with -1 and must not disturb the running worker: same context, same
// number of USB calls, one open interface. It passes a different location, so a Start that
// replaced the watched device would show.
TEST_F(PluginTest, StartWhileWatchingChangesNothing) {
  ASSERT_EQ(Start(), 0);
  ASSERT_TRUE(WaitForInterruptRead());
  MonitorContext* running = CurrentMonitorContext();
  // The count is taken once the worker is blocked in its interrupt read. Before that point the
  // worker's own calls could still raise it and spoil the comparison below.
  const std::size_t calls = FakeUsb::Instance().Calls().size();
  std::int32_t otherLocation = kThere;
  EXPECT_EQ(TWAINButtonPluginStart(&otherLocation, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(CurrentMonitorContext(), running);
  EXPECT_EQ(FakeUsb::Instance().Calls().size(), calls);
  EXPECT_EQ(FakeUsb::Instance().OpenObjects(), 1);
  FakeUsb::Instance().PushStatus(StatusKind::kRequest);  // still served
  EXPECT_TRUE(FakeUsb::Instance().WaitForCalls(
      [](const auto& all) {
        int writes = 0;
        for (const auto& c : all) writes += c.op == FakeOp::kWritePipe;
        // Two writes make one served request: the ModeShift command and then the clock packet.
        return writes == 2;
      },
      milliseconds(3000)));
}

TEST_F(PluginTest, StopWhileWaitingForAPacketEndsTheWorkerAtOnce) {
  ASSERT_EQ(Start(), 0);
  ASSERT_TRUE(WaitForInterruptRead());
  EXPECT_LT(TimedStop(), kPromptly);
  EXPECT_EQ(CurrentMonitorContext(), nullptr);
  const auto reads = FakeUsb::Instance().CallsOf(FakeOp::kReadPipe);
  ASSERT_FALSE(reads.empty());
  // The last read ended as aborted, which shows that Stop broke off the pending read and did not
  // wait for a packet to arrive.
  EXPECT_EQ(reads.back().status, kUsbErrAborted);
  const auto calls = FakeUsb::Instance().Calls();
  EXPECT_EQ(calls.back().op, FakeOp::kRelease);  // close from Stop, release on the worker
}

TEST_F(PluginTest, StopDuringAnExchangeEndsTheWorker) {
  // The device takes the command and never answers.
  FakeUsb::Instance().SetResponder([](const fake::Bytes&) { return std::vector<fake::Bytes>{}; });
  ASSERT_EQ(Start(), 0);
  FakeUsb::Instance().PushStatus(StatusKind::kRequest);
  // A waiting bulk read means the command has been written and the worker is blocked on the
  // answer. Stopping earlier could catch it still in the interrupt read, which is the case the
  // previous test covers.
  ASSERT_TRUE(FakeUsb::Instance().WaitForWaitingRead(kUsbTransferBulk, milliseconds(3000)));
  EXPECT_LT(TimedStop(), kPromptly);
  EXPECT_EQ(FakeUsb::Instance().CallsOf(FakeOp::kWritePipe).size(), 1u);  // no clock packet
}

TEST_F(PluginTest, ADeviceThatGoesAwayEndsTheWorkerAndStopStillSucceeds) {
  ASSERT_EQ(Start(), 0);
  ASSERT_TRUE(WaitForInterruptRead());
  FakeUsb::Instance().Unplug();
  // The worker releases the interface by itself once the device is gone; Stop has not been called
  // yet. Stop then only has an ended worker to deal with and must still be quick.
  ASSERT_TRUE(WaitForRelease());
  EXPECT_EQ(FakeUsb::Instance().CallsOf(FakeOp::kReadPipe).back().status, kUsbErrNoDevice);
  EXPECT_LT(TimedStop(), kPromptly);
  // A joined thread can stay listed in /proc for a moment after the join.
  EXPECT_TRUE(WaitForThreadCount(baseThreads_));
  EXPECT_EQ(TWAINButtonPluginStop(), 0);  // a second Stop
  FakeUsb::Instance().Reset();            // and Start again, as from idle
  FakeUsb::Instance().AddService(fake::SupportedService(kHere));
  EXPECT_EQ(Start(), 0);
}

TEST_F(PluginTest, StopWithoutStartAndTwiceIsHarmless) {
  EXPECT_EQ(TWAINButtonPluginStop(), 0);
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(TWAINButtonPluginStop(), 0);
  EXPECT_EQ(TWAINButtonPluginStop(), 0);
}

// The order matters: the log must show the request, then an accepted ModeShift command, then the
// clock packet, with nothing else between or after.
TEST_F(PluginTest, ARequestRunsModeShiftThenTheClockPacket) {
  ASSERT_EQ(Start(), 0);
  FakeUsb::Instance().PushStatus(StatusKind::kRequest);
  ASSERT_TRUE(FakeUsb::Instance().WaitForCalls(
      [](const auto& all) {
        int writes = 0;
        for (const auto& c : all) writes += c.op == FakeOp::kWritePipe;
        return writes == 2;
      },
      milliseconds(3000)));
  // Two writes show that the packets went out, not that the worker has finished with them. Waiting
  // until it is back in the interrupt read lets the log be taken when the exchange is over.
  ASSERT_TRUE(WaitForInterruptRead());
  const auto log = FakeUsb::Instance().TakeModelLog();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0], "device: status request");
  EXPECT_EQ(log[1], "device: ModeShift command ok");
  // Searching backwards from position 0 can match at the start alone, so this is a prefix test.
  // The clock text after the prefix changes from run to run and is not compared.
  EXPECT_EQ(log[2].rfind("device: clock ", 0), 0u);
  EXPECT_NE(log[2].find("checksum ok"), std::string::npos);
  // A request is served without calling the host, unlike a press.
  EXPECT_TRUE(host_.Calls().empty());
}

TEST_F(PluginTest, ARefusedOrFailedExchangeSendsNoClockPacketAndTheWaitGoesOn) {
  struct Case {
    const char* name;
    AnswerKind answer;
    bool failWrite;
  };
  const Case cases[] = {
      {"DeviceBusy", AnswerKind::kRefuse, false},
      {"wrong root", AnswerKind::kWrongRoot, false},
      {"write fails", AnswerKind::kAccept, true},
  };
  ASSERT_EQ(Start(), 0);
  std::size_t writes = 0;
  for (const Case& c : cases) {
    FakeUsb::Instance().SetAnswer(c.answer, "DeviceBusy");
    if (c.failWrite) FakeUsb::Instance().Fail(FakeOp::kWritePipe, kUsbErrStall);
    const std::size_t reads = InterruptReads();
    FakeUsb::Instance().PushStatus(StatusKind::kRequest);
    ASSERT_TRUE(FakeUsb::Instance().WaitForCalls(
        [&](const auto& all) {
          std::size_t n = 0;
          for (const auto& call : all)
            n += call.op == FakeOp::kReadPipe && call.pipe == kInterruptPipe;
          return n > reads;  // the request's read
        },
        milliseconds(3000)))
        << c.name;
    ASSERT_TRUE(WaitForInterruptRead()) << c.name;  // the exchange is over, the wait goes on
    ++writes;
    EXPECT_EQ(FakeUsb::Instance().CallsOf(FakeOp::kWritePipe).size(), writes) << c.name;
  }
}

TEST_F(PluginTest, PacketsThatAreNeitherPressNorRequestAreOnlyRead) {
  ASSERT_EQ(Start(), 0);
  // Nonzero filler makes stale bytes visible. The three-byte packet is queued straight after this
  // one, so if eventData kept old contents, index 3 would still hold 0xAA.
  fake::Bytes busy(32, 0xAA);
  busy[4] = 0;
  const std::vector<fake::Bytes> packets = {
      fake::Bytes{0, 0, 0, 2, 0},     // byte 3 is 2
      fake::Bytes{0, 0, 1, 1, 0, 9},  // byte 2 is 1
      fake::Bytes(64, 0),
      fake::Bytes(256, 0),
      busy,
      fake::Bytes{0, 0, 0},  // short: what follows it in eventData must not be the last packet's
  };
  for (const auto& p : packets) FakeUsb::Instance().PushPacket(p);
  ASSERT_TRUE(FakeUsb::Instance().WaitForCalls(
      [&](const auto& all) {
        std::size_t n = 0;
        // Only reads that ended well count, which leaves out the one still waiting after the sixth
        // packet.
        for (const auto& call : all) n += call.op == FakeOp::kReadPipe && call.status == kUsbOk;
        return n == packets.size();
      },
      milliseconds(3000)));
  // The worker is blocked again, so it has finished with the last packet and eventData can be
  // compared without it changing underneath.
  ASSERT_TRUE(WaitForInterruptRead());
  // The worker asks for the same capacity whatever the packet length, from 3 bytes to 256.
  for (const auto& read : FakeUsb::Instance().CallsOf(FakeOp::kReadPipe)) {
    EXPECT_EQ(read.capacity, kStatusBufferLength);
  }
  EXPECT_TRUE(FakeUsb::Instance().CallsOf(FakeOp::kWritePipe).empty());
  // The last packet read is in eventData; the short one was followed by zeros.
  MonitorContext* context = CurrentMonitorContext();
  ASSERT_NE(context, nullptr);
  for (int i = 0; i < kEventDataLength; ++i) EXPECT_EQ(context->eventData[i], 0) << i;
}

TEST_F(PluginTest, ManyStartStopCyclesLeaveNothingBehind) {
  alloctest::ResetAllocCounting();
  for (int cycle = 0; cycle < 1000; ++cycle) {
    ASSERT_EQ(Start(), 0) << cycle;
    // Odd cycles queue a request and stop without waiting, so Stop may land before the packet is
    // read, during the exchange or after it. Each of these must clean up equally.
    if (cycle % 2 == 1) FakeUsb::Instance().PushStatus(StatusKind::kRequest);
    ASSERT_EQ(TWAINButtonPluginStop(), 0) << cycle;
  }
  EXPECT_EQ(alloctest::LiveBlocks(), 0);
  EXPECT_EQ(FakeUsb::Instance().LiveObjects(), 0);
  EXPECT_TRUE(WaitForThreadCount(baseThreads_));
  EXPECT_EQ(OpenFileCount(), baseFiles_);
}

// The cycles take turns at three endings: Stop while the worker may still be leaving, Stop after
// it has released the interface, and no Stop at all, where the next Start has to clear up the
// ended worker.
TEST_F(PluginTest, ManyDeviceGoneCyclesLeaveNothingBehind) {
  alloctest::ResetAllocCounting();
  const long virtualBefore = VirtualKib();
  for (int cycle = 0; cycle < 100; ++cycle) {
    FakeUsb::Instance().Reset();
    FakeUsb::Instance().AddService(fake::SupportedService(kHere));
    ASSERT_EQ(Start(), 0) << cycle;
    ASSERT_TRUE(WaitForInterruptRead()) << cycle;
    FakeUsb::Instance().Unplug();
    if (cycle % 3 == 0) {
      // Stop races the worker's own exit.
      ASSERT_EQ(TWAINButtonPluginStop(), 0) << cycle;
      continue;
    }
    // Waiting for the release also keeps the Reset at the top of the next cycle from reaching an
    // interface that the old worker still holds.
    ASSERT_TRUE(WaitForRelease()) << cycle;
    if (cycle % 3 == 1) {
      ASSERT_EQ(TWAINButtonPluginStop(), 0) << cycle;
    }
    // otherwise the next Start joins the ended worker
  }
  // Cycle 99 is divisible by 3 and has already stopped, so this is a repeated Stop, which must
  // return 0 as well.
  ASSERT_EQ(TWAINButtonPluginStop(), 0);
  // A worker never joined would keep its stack: 100 of them, hundreds of MiB.
  EXPECT_LT(VirtualKib() - virtualBefore, 200L * 1024);
  EXPECT_EQ(alloctest::LiveBlocks(), 0);
  EXPECT_EQ(FakeUsb::Instance().LiveObjects(), 0);
  EXPECT_TRUE(WaitForThreadCount(baseThreads_));
  EXPECT_EQ(OpenFileCount(), baseFiles_);
}

}  // namespace
}  // namespace pushscan::plugintest
