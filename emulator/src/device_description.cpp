// What an emulated USB device looks like from sysfs: descriptors and udev properties.
#include "emulator/src/device_description.h"

#include <cstdio>
#include <vector>

namespace pushscan::emulator {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Low byte first, the order USB descriptors use: 512 (0x0200) becomes 00 02.
void AppendWord(Bytes* bytes, std::uint16_t word) {
  bytes->push_back(static_cast<std::uint8_t>(word & 0xFF));
  bytes->push_back(static_cast<std::uint8_t>(word >> 8));
}

Bytes DeviceDescriptor(const DeviceDescription& device) {
  // The leading 18 is the descriptor's own length, so the appended bytes must add up to it: 2 + 2
  // + 3 + 1 + 2 + 2 + 2 + 4.
  Bytes d = {18, 0x01};
  AppendWord(&d, 0x0200);                 // USB 2.0
  d.insert(d.end(), {0x00, 0x00, 0x00});  // class per interface
  d.push_back(64);                        // control endpoint packet size
  AppendWord(&d, device.vendorId);
  AppendWord(&d, device.productId);
  AppendWord(&d, 0x0100);           // device release 1.0
  d.insert(d.end(), {0, 0, 0, 1});  // no strings, one configuration
  return d;
}

// endpoints must equal the number of AppendEndpoint calls that follow before the next interface,
// since a parser relies on that count. The two other zeros are the alternate setting and the
// absent name string.
void AppendInterface(Bytes* d, std::uint8_t number, std::uint8_t endpoints, std::uint8_t cls,
                     std::uint8_t subclass, std::uint8_t protocol) {
  d->insert(d->end(), {9, 0x04, number, 0, endpoints, cls, subclass, protocol, 0});
}

// Bit 7 of address gives the direction: 0x81 is endpoint 1 towards the host, 0x02 is endpoint 2
// away from it. In attributes, 2 means bulk and 3 means interrupt.
void AppendEndpoint(Bytes* d, std::uint8_t address, std::uint8_t attributes,
                    std::uint16_t maxPacket, std::uint8_t interval) {
  d->insert(d->end(), {7, 0x05, address, attributes});
  AppendWord(d, maxPacket);
  d->push_back(interval);
}

Bytes ConfigurationDescriptor() {
  Bytes d = {9, 0x02, 0, 0, 2, 1, 0, 0xC0, 1};  // total length patched below; self-powered
  AppendInterface(&d, 0, 3, 0xFF, 0xFF, 0xFF);
  AppendEndpoint(&d, kBulkInEndpoint, 0x02, 512, 0);
  AppendEndpoint(&d, kBulkOutEndpoint, 0x02, 512, 0);
  AppendEndpoint(&d, kInterruptInEndpoint, 0x03, 64, 8);
  AppendInterface(&d, 1, 2, 0x07, 0x01, 0x02);
  AppendEndpoint(&d, 0x04, 0x02, 512, 0);
  AppendEndpoint(&d, 0x85, 0x02, 512, 0);
  // Has to come after the last append, as the length covers the header, both interfaces and their
  // endpoints: 9 + (9 + 3 * 7) + (9 + 2 * 7) = 62, stored as 3E 00.
  d[2] = static_cast<std::uint8_t>(d.size() & 0xFF);
  d[3] = static_cast<std::uint8_t>(d.size() >> 8);
  return d;
}

// n as decimal digits, zero-padded to width.
std::string Digits(int n, int width = 1) {
  std::string text = std::to_string(n);
  // The size is compared before subtracting because the difference is unsigned and would wrap to a
  // huge count for a number wider than width. Digits(2, 3) gives "002", while 1234 at width 3
  // stays whole.
  return std::string(text.size() < static_cast<std::size_t>(width) ? width - text.size() : 0, '0') +
         text;
}

}  // namespace

// Both descriptors follow each other without a gap, 18 + 62 = 80 bytes, which makes 160 hex
// digits.
std::string DescriptorHex(const DeviceDescription& device) {
  Bytes all = DeviceDescriptor(device);
  Bytes config = ConfigurationDescriptor();
  all.insert(all.end(), config.begin(), config.end());
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (std::uint8_t byte : all) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0x0F];
  }
  return hex;
}

// Built from the bus and port alone, so a device plugged in again under a new number returns to
// the same sysfs path, whereas its node changes.
std::string DevicePath(const DeviceDescription& device) {
  return "/devices/pci0000:00/0000:00:14.0/usb" + Digits(kBusNumber) + "/" + Digits(kBusNumber) +
         "-" + Digits(device.port);
}

std::string DeviceNode(const DeviceDescription& device) {
  return "/dev/bus/usb/" + Digits(kBusNumber, 3) + "/" + Digits(device.address, 3);
}

// In umockdev's format P is the sysfs path, N the node, E a udev property, A a text attribute and
// H a binary attribute in hex.
std::string TestbedRecord(const DeviceDescription& device) {
  std::string node = DeviceNode(device);
  std::string record = "P: " + DevicePath(device) + "\n";
  // N takes the node relative to /dev, so the five characters of "/dev/" are cut off.
  record += "N: " + node.substr(5) + "\n";
  record += "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\n";
  record += "E: DEVNAME=" + node + "\n";
  record +=
      "E: BUSNUM=" + Digits(kBusNumber, 3) + "\nE: DEVNUM=" + Digits(device.address, 3) + "\n";
  // Attribute values end with a newline, written as the escape \n.
  record +=
      "A: busnum=" + Digits(kBusNumber) + "\\n\nA: devnum=" + Digits(device.address) + "\\n\n";
  record += "A: bConfigurationValue=1\\n\nA: speed=480\\n\n";
  // The ids as the kernel shows them (four lower-case hex digits), which udev rules match.
  char ids[48];
  // A 16-bit id always prints as four digits here, so the text takes 39 characters plus the
  // terminator and fits the buffer.
  std::snprintf(ids, sizeof ids, "A: idVendor=%04x\\n\nA: idProduct=%04x\\n\n", device.vendorId,
                device.productId);
  record += ids;
  record += "H: descriptors=" + DescriptorHex(device) + "\n";
  return record;
}

// Port 3 on bus 1 gives 0x01300000. A port above 15 would spill into the bus bits.
std::uint32_t LocationId(const DeviceDescription& device) {
  return static_cast<std::uint32_t>(kBusNumber) << 24 | static_cast<std::uint32_t>(device.port)
                                                            << 20;
}

}  // namespace pushscan::emulator
