// Tests of the host-side device questions through libusb, run beneath the emulated devices.
//
// Run by pushscan-emulate --second-device: two supported devices at two
// ports. libusb itself, asked directly, says where they are.
#include <gtest/gtest.h>

#include <vector>

#include "tests/usb/emulated_devices.h"
#include "usb/device_probe.h"

namespace pushscan {
namespace {

class EmulatedDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(libusb_init(&context_), 0);
    const ssize_t count = libusb_get_device_list(context_, &list_);
    ASSERT_GE(count, 0);
    devices_ = emulated::SupportedDevices(list_, count);
    ASSERT_EQ(devices_.size(), 2u) << "run beneath pushscan-emulate --second-device";
  }
  void TearDown() override {
    if (list_ != nullptr) libusb_free_device_list(list_, 1);
    if (context_ != nullptr) libusb_exit(context_);
  }

  libusb_context* context_ = nullptr;
  libusb_device** list_ = nullptr;
  std::vector<emulated::Device> devices_;
};

TEST_F(EmulatedDevices, EachLocationGivesItsDevicesKernelAddress) {
  ASSERT_NE(devices_[0].address, devices_[1].address);
  for (const emulated::Device& seen : devices_) {
    UsbDeviceAddress found{0, 0};
    ASSERT_EQ(FindUsbDeviceAddress(seen.location, &found), kUsbOk);
    EXPECT_EQ(found.bus, seen.bus);
    EXPECT_EQ(found.address, seen.address);
  }
  UsbDeviceAddress none{0, 0};
  EXPECT_EQ(FindUsbDeviceAddress(0x0F100000, &none), kUsbErrNoDevice);
}

TEST_F(EmulatedDevices, AClaimHeldElsewhereShowsAsBusy) {
  const emulated::Device& held = devices_[0];
  EXPECT_EQ(ProbeDeviceAccess(held.location), DeviceAccess::kOk);
  libusb_device_handle* handle = nullptr;
  ASSERT_EQ(libusb_open(held.device, &handle), 0);
  ASSERT_EQ(libusb_claim_interface(handle, 0), 0);
  EXPECT_EQ(ProbeDeviceAccess(held.location), DeviceAccess::kBusy);
  EXPECT_EQ(ProbeDeviceAccess(devices_[1].location), DeviceAccess::kOk);
  libusb_release_interface(handle, 0);
  libusb_close(handle);
  // The probe gave its own claim back: it can be taken again at once.
  EXPECT_EQ(ProbeDeviceAccess(held.location), DeviceAccess::kOk);
  EXPECT_EQ(ProbeDeviceAccess(0x0F100000), DeviceAccess::kNotAttached);
}

}  // namespace
}  // namespace pushscan
