// What an emulated USB device looks like from sysfs: descriptors and udev properties.
#pragma once

#include <cstdint>
#include <string>

namespace pushscan::emulator {

// The emulated devices hang directly on the root hub of bus 1.
inline constexpr int kBusNumber = 1;

// Endpoints of the vendor-specific interface 0.
inline constexpr std::uint8_t kBulkInEndpoint = 0x81;
inline constexpr std::uint8_t kBulkOutEndpoint = 0x02;
inline constexpr std::uint8_t kInterruptInEndpoint = 0x83;

struct DeviceDescription {
  std::uint16_t vendorId;
  std::uint16_t productId;
  int port;     // on the root hub, 1 to 15
  int address;  // the device number on the bus, 1 to 127; new at every plug-in
};

// The device descriptor and the configuration descriptor as one hex string:
// interface 0 is vendor-specific (class, subclass and protocol 255) with bulk in,
// bulk out and interrupt in; interface 1 is a printer interface with two bulk pipes.
std::string DescriptorHex(const DeviceDescription& device);

// The sysfs path of the device below /sys, e.g. "/devices/pci0000:00/0000:00:14.0/usb1/1-3".
std::string DevicePath(const DeviceDescription& device);

// The device node, e.g. "/dev/bus/usb/001/002".
std::string DeviceNode(const DeviceDescription& device);

// The text for umockdev_testbed_add_from_string.
std::string TestbedRecord(const DeviceDescription& device);

// The locationID that pushscan computes for this device: bus number in
// bits 31..24, the root-hub port in bits 23..20.
std::uint32_t LocationId(const DeviceDescription& device);

}  // namespace pushscan::emulator
