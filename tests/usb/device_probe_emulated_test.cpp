// Tests of the host-side device questions through libusb, run beneath the emulated devices.
//
// Run by pushscan-emulate --second-device: two supported devices at two
// ports. libusb itself, asked directly, says where they are.
#include <libusb.h>
#include <gtest/gtest.h>

#include <vector>

#include "pushscan_config.h"
#include "usb/device_probe.h"

namespace pushscan {
namespace {

struct Seen {
  libusb_device* device;
  std::int32_t location;
  std::uint8_t bus;
  std::uint8_t address;
};

class EmulatedDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(libusb_init(&context_), 0);
    const ssize_t count = libusb_get_device_list(context_, &list_);
    ASSERT_GE(count, 0);
    for (ssize_t i = 0; i < count; ++i) Note(list_[i]);
    ASSERT_EQ(devices_.size(), 2u) << "run beneath pushscan-emulate --second-device";
  }
  void TearDown() override {
    if (list_ != nullptr) libusb_free_device_list(list_, 1);
    if (context_ != nullptr) libusb_exit(context_);
  }
  void Note(libusb_device* device) {
    libusb_device_descriptor d{};
    if (libusb_get_device_descriptor(device, &d) != 0) return;
    if (d.idVendor != kVendorId || d.idProduct != kProductId) return;
    std::uint8_t ports[8];
    // The emulated devices sit on root-hub ports.
    ASSERT_EQ(libusb_get_port_numbers(device, ports, sizeof ports), 1);
    const std::uint8_t bus = libusb_get_bus_number(device);
    const auto location = static_cast<std::int32_t>(std::uint32_t{bus} << 24 | std::uint32_t{ports[0]} << 20);
    devices_.push_back(Seen{device, location, bus, libusb_get_device_address(device)});
  }

  libusb_context* context_ = nullptr;
  libusb_device** list_ = nullptr;
  std::vector<Seen> devices_;
};

TEST_F(EmulatedDevices, EachLocationGivesItsDevicesKernelAddress) {
  ASSERT_NE(devices_[0].address, devices_[1].address);
  for (const Seen& seen : devices_) {
    UsbDeviceAddress found{0, 0};
    ASSERT_EQ(FindUsbDeviceAddress(seen.location, &found), kUsbOk);
    EXPECT_EQ(found.bus, seen.bus);
    EXPECT_EQ(found.address, seen.address);
  }
  UsbDeviceAddress none{0, 0};
  EXPECT_EQ(FindUsbDeviceAddress(0x0F100000, &none), kUsbErrNoDevice);
}

TEST_F(EmulatedDevices, AClaimHeldElsewhereShowsAsBusy) {
  const Seen& held = devices_[0];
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
