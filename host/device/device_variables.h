// What an action learns about the device beyond the press: its USB bus and address, as a scanner program needs them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pushscan::cli {

// PUSHSCAN_USB_BUS and PUSHSCAN_USB_ADDRESS (decimal), PUSHSCAN_SANE_USB
// ("libusb:001:002", the end of the scanner's SANE name) and
// PUSHSCAN_PRESS_CODE (byte 4 of the press, decimal), as NAME=VALUE. The
// address is looked up now: a replug changes it. The three USB values are
// empty when the device cannot be found.
std::vector<std::string> DeviceVariables(std::int32_t location, std::uint8_t pressCode);

// environment with every variable that ours names replaced by ours.
std::vector<std::string> WithVariables(std::vector<std::string> environment,
                                       const std::vector<std::string>& ours);

}  // namespace pushscan::cli
