// Tests of the trial claim of the device's interface over the fake backend.
#include <gtest/gtest.h>

#include <vector>

#include "pushscan_config.h"
#include "tests/fakes/fake_usb.h"
#include "usb/device_probe.h"

namespace pushscan {
namespace {

using fake::FakeOp;
using fake::FakeService;
using fake::FakeUsb;

// ProbeDeviceAccess is run against the fake USB backend, and its answer and the recorded calls are
// checked. The backend is one shared instance, so a test resets it, adds services, arms a failure
// if it wants one, and then probes. Service indexes follow the order of adding.
constexpr std::int32_t kHere = 0x01300000;
constexpr std::int32_t kThere = 0x01400000;

class DeviceProbe : public ::testing::Test {
 protected:
  void SetUp() override { FakeUsb::Instance().Reset(); }
  // These checks run after each test of the fixture, so a probe that leaves an object unreleased
  // or open fails even where the test body does not look.
  void TearDown() override {
    EXPECT_EQ(FakeUsb::Instance().LiveObjects(), 0);
    EXPECT_EQ(FakeUsb::Instance().OpenObjects(), 0);
  }
};

TEST_F(DeviceProbe, AccessTellsWhyTheInterfaceCannotBeClaimed) {
  struct Case {
    const char* name;
    FakeOp op;  // fails once with status; kUsbOk: nothing fails
    UsbStatus status;
    DeviceAccess expected;
  };
  // A missing device gives kNotAttached whether it vanishes at creation or at opening. Access and
  // busy errors on opening have their own answers, and the other failures here end as kFailed.
  const Case cases[] = {
      {"claimed", FakeOp::kOpen, kUsbOk, DeviceAccess::kOk},
      {"node not ours", FakeOp::kOpen, kUsbErrAccess, DeviceAccess::kNoPermission},
      {"held elsewhere", FakeOp::kOpen, kUsbErrBusy, DeviceAccess::kBusy},
      {"gone while opening", FakeOp::kOpen, kUsbErrNoDevice, DeviceAccess::kNotAttached},
      {"open fails otherwise", FakeOp::kOpen, kUsbErrGeneral, DeviceAccess::kFailed},
      {"gone before creating", FakeOp::kCreate, kUsbErrNoDevice, DeviceAccess::kNotAttached},
      {"cannot create", FakeOp::kCreate, kUsbErrNoMemory, DeviceAccess::kFailed},
      {"no USB at all", FakeOp::kBeginWalk, kUsbErrGeneral, DeviceAccess::kFailed},
  };
  for (const Case& c : cases) {
    // Without this, services from earlier rows would pile up at the same location.
    FakeUsb::Instance().Reset();
    FakeUsb::Instance().AddService(fake::SupportedService(kHere));
    if (c.status != kUsbOk) FakeUsb::Instance().Fail(c.op, c.status);
    EXPECT_EQ(ProbeDeviceAccess(kHere), c.expected) << c.name;
    EXPECT_EQ(FakeUsb::Instance().LiveObjects(), 0) << c.name;
  }
  // A claim that worked is given back: closed, then released.
  FakeUsb::Instance().Reset();
  FakeUsb::Instance().AddService(fake::SupportedService(kHere));
  ASSERT_EQ(ProbeDeviceAccess(kHere), DeviceAccess::kOk);
  const auto calls = FakeUsb::Instance().Calls();
  // The indexes below count back from the end and would wrap around on a shorter list.
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[calls.size() - 3].op, FakeOp::kOpen);
  EXPECT_EQ(calls[calls.size() - 2].op, FakeOp::kClose);
  EXPECT_EQ(calls.back().op, FakeOp::kRelease);
}

TEST_F(DeviceProbe, OnlyTheWantedInterfaceAtTheLocationIsTried) {
  FakeService printer = fake::SupportedService(kHere);
  printer.numbers.bInterfaceProtocol = 2;
  printer.numbers.bInterfaceNumber = 1;
  FakeUsb::Instance().AddService(printer);
  FakeUsb::Instance().AddService(fake::SupportedService(kThere));
  // The printer interface sits at the right location and a wanted interface sits elsewhere.
  // Neither may stand in for the other, and neither may even be created.
  EXPECT_EQ(ProbeDeviceAccess(kHere), DeviceAccess::kNotAttached);
  EXPECT_TRUE(FakeUsb::Instance().CallsOf(FakeOp::kCreate).empty());
  FakeUsb::Instance().AddService(fake::SupportedService(kHere));
  EXPECT_EQ(ProbeDeviceAccess(kHere), DeviceAccess::kOk);
  // There is no reset between the two probes, so this count covers both. Index 2 is the service
  // added last, behind the printer and the one at kThere.
  ASSERT_EQ(FakeUsb::Instance().CallsOf(FakeOp::kCreate).size(), 1u);
  EXPECT_EQ(FakeUsb::Instance().CallsOf(FakeOp::kCreate)[0].service, 2);
}

}  // namespace
}  // namespace pushscan
