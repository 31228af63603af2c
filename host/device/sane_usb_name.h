// The end of a USB scanner's SANE name, "libusb:BBB:DDD": written for an action, read back from a name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pushscan::cli {

// "libusb:001:002" for bus 1, address 2.
std::string SaneUsbName(unsigned bus, unsigned address);

// The bus and address of the "libusb:BBB:DDD" that ends deviceName (a SANE
// device name such as "xyz:libusb:001:002"); false when it ends otherwise.
bool ParseSaneUsbName(std::string_view deviceName, std::uint8_t* bus, std::uint8_t* address);

}  // namespace pushscan::cli
