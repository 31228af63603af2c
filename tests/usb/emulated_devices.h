// The supported devices that libusb itself lists, for tests run beneath pushscan-emulate.
#pragma once

#include <libusb.h>

#include <cstdint>
#include <vector>

#include "pushscan_config.h"

namespace pushscan::emulated {

struct Device {
  libusb_device* device;  // valid while the caller's device list lives
  std::int32_t location;  // bus in bits 31..24, the root-hub port in bits 23..20
  std::uint8_t bus;
  std::uint8_t address;
};

// The supported model's devices in list (count entries). The emulated ones sit
// on root-hub ports; a device deeper down is left out.
inline std::vector<Device> SupportedDevices(libusb_device** list, ssize_t count) {
  std::vector<Device> found;
  for (ssize_t i = 0; i < count; ++i) {
    libusb_device_descriptor d{};
    if (libusb_get_device_descriptor(list[i], &d) != 0) continue;
    if (d.idVendor != kVendorId || d.idProduct != kProductId) continue;
    std::uint8_t ports[8];
    if (libusb_get_port_numbers(list[i], ports, sizeof ports) != 1) continue;
    const std::uint8_t bus = libusb_get_bus_number(list[i]);
    const auto location =
        static_cast<std::int32_t>(std::uint32_t{bus} << 24 | std::uint32_t{ports[0]} << 20);
    found.push_back(Device{list[i], location, bus, libusb_get_device_address(list[i])});
  }
  return found;
}

}  // namespace pushscan::emulated
