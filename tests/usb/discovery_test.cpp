// Tests of the attachment check and of opening the device's interface, over the fake backend.
#include <gtest/gtest.h>

#include <vector>

#include "pushscan_config.h"
#include "tests/fakes/fake_usb.h"
#include "usb/discovery.h"

namespace pushscan {
namespace {

using fake::FakeOp;
using fake::FakePipe;
using fake::FakeService;
using fake::FakeUsb;

// Puts services into the shared FakeUsb and checks what VerifySingleDevice and OpenDeviceInterface
// make of them: by the result, by the DeviceLink filled in and by the calls the fake recorded.
// SetUp resets the fake before each test, and the loops over cases reset it again for each case.
// Recorded calls carry the index of their service in the order of adding, which shows which of two
// services was opened.
constexpr std::int32_t kHere = 0x01300000;
constexpr std::int32_t kThere = 0x01400000;
constexpr std::int32_t kOtherVendor = 0x7777;
constexpr std::int32_t kOtherModel = 0x1234;

// Replaces only the registry numbers; the rest, such as the pipes, stays as SupportedService gives
// it. A refusal then comes from the numbers.
FakeService Service(std::int32_t vendor, std::int32_t product, std::int32_t protocol,
                    std::int32_t location, std::int32_t number = 0, std::int32_t endpoints = 3) {
  FakeService s = fake::SupportedService(location);
  s.numbers =
      UsbRegistryNumbers{vendor, product, protocol, number, endpoints, location, kHasAllNumbers};
  return s;
}

FakeService Supported(std::int32_t location = kHere) { return fake::SupportedService(location); }

// Clears the presence bit but leaves the number in its field, so the code under test must look at
// present to notice.
FakeService Missing(FakeService s, std::uint32_t bit) {
  s.numbers.present &= ~bit;
  return s;
}

class Discovery : public ::testing::Test {
 protected:
  void SetUp() override { FakeUsb::Instance().Reset(); }
  void TearDown() override {
    // Must come before the count, since an interface that a test left open is still a live object.
    CloseDeviceInterface(&link_);
    EXPECT_EQ(FakeUsb::Instance().LiveObjects(), 0);
  }
  void Add(const std::vector<FakeService>& services) {
    for (const FakeService& s : services) FakeUsb::Instance().AddService(s);
  }
  // Passes location_ as it is at the call, so a test chooses the device by setting it beforehand.
  std::int32_t Open() { return OpenDeviceInterface(location_, kProductId, &link_); }
  int CreatedCount() {
    return static_cast<int>(FakeUsb::Instance().CallsOf(FakeOp::kCreate).size());
  }

  std::int32_t location_ = kHere;
  DeviceLink link_{};
};

TEST_F(Discovery, AttachmentCheckVerdicts) {
  struct Case {
    const char* name;
    std::vector<FakeService> services;
    std::int32_t expected;
  };
  const Case cases[] = {
      {"nothing attached", {}, 0},
      {"the device", {Supported()}, 0},
      {"the device elsewhere than the host says", {Supported(kThere)}, 0},
      {"two vendor interfaces at one location",
       {Supported(), Service(kVendorId, kProductId, 255, kHere, 1)},
       0},
      {"two devices", {Supported(), Supported(kThere)}, -1},
      {"another model beside it", {Supported(), Service(kVendorId, kOtherModel, 255, kThere)}, -1},
      {"another model alone", {Service(kVendorId, kOtherModel, 255, kThere)}, -1},
      {"another model, not vendor-specific",
       {Supported(), Service(kVendorId, kOtherModel, 7, kThere)},
       0},
      {"the device's printer interface",
       {Supported(), Service(kVendorId, kProductId, 2, kHere, 1)},
       0},
      {"another vendor's device", {Supported(), Service(kOtherVendor, kProductId, 255, kThere)}, 0},
      {"vendor missing", {Supported(), Missing(Supported(kThere), kHasIdVendor)}, 0},
      {"protocol missing", {Supported(), Missing(Supported(kThere), kHasInterfaceProtocol)}, 0},
      {"product missing", {Supported(), Missing(Supported(), kHasIdProduct)}, -1},
      {"location missing", {Missing(Supported(), kHasLocationId)}, -1},
      {"interface number and endpoints missing",
       {Missing(Missing(Supported(), kHasInterfaceNumber), kHasNumEndpoints)},
       0},
  };
  for (const Case& c : cases) {
    FakeUsb::Instance().Reset();
    Add(c.services);
    EXPECT_EQ(VerifySingleDevice(kProductId), c.expected) << c.name;
    // The check has to reach its verdict from the registry numbers, without creating an interface.
    EXPECT_EQ(CreatedCount(), 0) << c.name;
  }
}

TEST_F(Discovery, AttachmentCheckFailsWhenTheRegistryCannotBeRead) {
  // A service of another vendor beside the device passes in the table above, so the failures armed
  // below are what make the check return -1.
  Add({Service(kOtherVendor, 1, 0, kThere), Supported()});
  FakeUsb::Instance().Fail(FakeOp::kReadNumbers, kUsbErrGeneral, 1, 0);
  EXPECT_EQ(VerifySingleDevice(kProductId), -1);
  FakeUsb::Instance().Fail(FakeOp::kBeginWalk, kUsbErrGeneral);
  EXPECT_EQ(VerifySingleDevice(kProductId), -1);
  // Both armed failures are used up by now, and the same two services pass.
  EXPECT_EQ(VerifySingleDevice(kProductId), 0);
}

TEST_F(Discovery, PipesAreSortedEachKindTakingTheLowestPipe) {
  using fake::kBulkIn;
  using fake::kBulkOut;
  using fake::kInterruptIn;
  const FakePipe kControl{kUsbDirectionOut, kUsbTransferControl};
  struct Case {
    std::vector<FakePipe> pipes;
    std::int32_t result;
    PipeRef bulkIn, bulkOut, interruptIn;
  };
  // Pipes are numbered from 1 by their place in the list, and 0 stands for none. The expected
  // values come in the order bulk in, bulk out, interrupt in, so {kInterruptIn, kBulkOut, kBulkIn}
  // gives 3, 2, 1. Three pipes are not enough by themselves: each kind must be there.
  const Case cases[] = {
      {{kBulkIn, kBulkOut, kInterruptIn}, 0, 1, 2, 3},
      {{kInterruptIn, kBulkOut, kBulkIn}, 0, 3, 2, 1},
      {{kBulkOut, kInterruptIn, kBulkIn}, 0, 3, 1, 2},
      {{kBulkIn, kBulkIn, kInterruptIn}, -1, 0, 0, 0},
      {{kBulkIn, kBulkOut, kBulkOut}, -1, 0, 0, 0},
      {{kControl, kBulkOut, kInterruptIn}, -1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    FakeUsb::Instance().Reset();
    FakeService s = Supported();
    s.pipes = c.pipes;
    Add({s});
    EXPECT_EQ(Open(), c.result);
    // After a failure the pipes must read 0 even where some kinds were present: with two bulk-in
    // pipes and an interrupt pipe, bulkInPipe must not stay at 1.
    EXPECT_EQ(link_.bulkInPipe, c.bulkIn);
    EXPECT_EQ(link_.bulkOutPipe, c.bulkOut);
    EXPECT_EQ(link_.interruptInPipe, c.interruptIn);
    EXPECT_EQ(link_.interface != nullptr, c.result == 0);
    // An open link accounts for one live object; a refused opening must leave none.
    EXPECT_EQ(FakeUsb::Instance().LiveObjects(), c.result == 0 ? 1 : 0);
    if (c.result != 0) {  // given up: closed, then released
      auto calls = FakeUsb::Instance().Calls();
      ASSERT_GE(calls.size(), 2u);
      EXPECT_EQ(calls[calls.size() - 2].op, FakeOp::kClose);
      EXPECT_EQ(calls.back().op, FakeOp::kRelease);
    }
    // Ends this case's opening before the next turn resets the fake and fills link_ anew.
    CloseDeviceInterface(&link_);
  }
}

TEST_F(Discovery, OnlyTheWantedInterfaceAtTheHostsLocationIsOpened) {
  struct Case {
    const char* name;
    FakeService service;
  };
  const Case cases[] = {
      {"elsewhere", Supported(kThere)},
      {"another vendor", Service(kOtherVendor, kProductId, 255, kHere)},
      {"another model", Service(kVendorId, kOtherModel, 255, kHere)},
      {"not vendor-specific", Service(kVendorId, kProductId, 2, kHere)},
      {"interface 1", Service(kVendorId, kProductId, 255, kHere, 1)},
      {"two endpoints", Service(kVendorId, kProductId, 255, kHere, 0, 2)},
      {"four endpoints", Service(kVendorId, kProductId, 255, kHere, 0, 4)},
      {"location missing", Missing(Supported(0), kHasLocationId)},
  };
  for (const Case& c : cases) {
    FakeUsb::Instance().Reset();
    // The service without a location was made with location 0, so the host asks for 0 as well. The
    // two values then agree, and only the missing presence bit can cause the refusal.
    location_ = c.service.numbers.present & kHasLocationId ? kHere : 0;
    Add({c.service});
    EXPECT_EQ(Open(), -1) << c.name;
    EXPECT_EQ(link_.interface, nullptr) << c.name;
    // An unwanted service must be turned down by its numbers, before an interface is created for
    // it.
    EXPECT_EQ(CreatedCount(), 0) << c.name;
  }
  FakeUsb::Instance().Reset();
  EXPECT_EQ(Open(), -1);  // no service at all
  FakeUsb::Instance().Fail(FakeOp::kBeginWalk, kUsbErrGeneral);
  EXPECT_EQ(Open(), -1);
}

TEST_F(Discovery, ThePartlyOpenedInterfaceIsReleasedAndTheWalkGoesOn) {
  struct Case {
    FakeOp op;
    std::vector<FakeOp> endOfFirst;  // the last calls on the failed first service
  };
  const Case cases[] = {
      {FakeOp::kReadNumbers, {}},
      {FakeOp::kCreate, {FakeOp::kCreate}},
      {FakeOp::kOpen, {FakeOp::kOpen, FakeOp::kRelease}},
      {FakeOp::kGetNumEndpoints, {FakeOp::kGetNumEndpoints, FakeOp::kClose, FakeOp::kRelease}},
      {FakeOp::kGetPipeProperties, {FakeOp::kGetPipeProperties, FakeOp::kClose, FakeOp::kRelease}},
  };
  for (const Case& c : cases) {
    FakeUsb::Instance().Reset();
    // The two services are alike, so when the first one fails the second can still satisfy Open().
    Add({Supported(), Supported()});
    FakeUsb::Instance().Fail(c.op, kUsbErrGeneral, 1, 0);
    ASSERT_EQ(Open(), 0);
    std::vector<FakeOp> firstOps;
    for (const fake::FakeCall& call : FakeUsb::Instance().Calls()) {
      if (call.service == 0) firstOps.push_back(call.op);
    }
    // std::equal below reads as many elements of firstOps as endOfFirst has, so firstOps must not
    // be shorter.
    ASSERT_GE(firstOps.size(), c.endOfFirst.size());
    // Compares from the back, so earlier calls on the first service do not matter. When kOpen
    // fails, the calls must end in kOpen, kRelease, with no kClose for an interface that never
    // opened. The empty list for kReadNumbers matches any calls.
    EXPECT_TRUE(std::equal(c.endOfFirst.rbegin(), c.endOfFirst.rend(), firstOps.rbegin()));
    EXPECT_EQ(FakeUsb::Instance().LiveObjects(), 1);
    EXPECT_EQ(FakeUsb::Instance().CallsOf(FakeOp::kOpen).back().service, 1);
    CloseDeviceInterface(&link_);
  }
}

TEST_F(Discovery, AReportedEndpointCountOtherThanThreeGivesUp) {
  for (int count : {2, 4}) {
    FakeUsb::Instance().Reset();
    FakeService s = Supported();
    // Changes the count reported once the interface is open, not the one in the registry numbers.
    // The opening therefore gets past the numbers and must give up before asking for any pipe's
    // properties.
    s.endpointCount = count;
    Add({s});
    EXPECT_EQ(Open(), -1);
    EXPECT_EQ(FakeUsb::Instance().CallsOf(FakeOp::kGetPipeProperties).size(), 0u);
    EXPECT_EQ(FakeUsb::Instance().LiveObjects(), 0);
  }
}

TEST_F(Discovery, TheHostsLocationIsReadAtEachOpening) {
  Add({Supported(kHere), Supported(kThere)});
  location_ = kThere;
  ASSERT_EQ(Open(), 0);
  // The wanted device is the second service here, so taking the first supported one found would
  // fail.
  EXPECT_EQ(FakeUsb::Instance().CallsOf(FakeOp::kOpen).back().service, 1);
  CloseDeviceInterface(&link_);
  location_ = kHere;
  ASSERT_EQ(Open(), 0);
  EXPECT_EQ(FakeUsb::Instance().CallsOf(FakeOp::kOpen).back().service, 0);
}

TEST_F(Discovery, ClosingClosesThenReleasesOnce) {
  Add({Supported()});
  ASSERT_EQ(Open(), 0);
  const std::size_t before = FakeUsb::Instance().Calls().size();
  CloseDeviceInterface(&link_);
  CloseDeviceInterface(&link_);
  auto calls = FakeUsb::Instance().Calls();
  // Two closings add just two calls: the first closes and releases, and the second finds nothing
  // left to do.
  ASSERT_EQ(calls.size(), before + 2);
  EXPECT_EQ(calls[before].op, FakeOp::kClose);
  EXPECT_EQ(calls[before + 1].op, FakeOp::kRelease);
  EXPECT_EQ(link_.interface, nullptr);
}

}  // namespace
}  // namespace pushscan
