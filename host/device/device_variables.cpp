// What an action learns about the device beyond the press: its USB bus and address, as a scanner program needs them.
#include "host/device/device_variables.h"

#include <algorithm>

#include "host/device/sane_usb_name.h"
#include "usb/device_probe.h"

namespace pushscan::cli {

// A failed lookup still yields all four entries, three of them with empty values. WithVariables
// can thus replace values inherited from an outer environment instead of letting stale ones
// through.
std::vector<std::string> DeviceVariables(std::int32_t location, std::uint8_t pressCode) {
  std::string bus, address, sane;
  UsbDeviceAddress found{};
  if (FindUsbDeviceAddress(location, &found) == kUsbOk) {
    bus = std::to_string(found.bus);
    address = std::to_string(found.address);
    sane = SaneUsbName(found.bus, found.address);
  }
  return {"PUSHSCAN_USB_BUS=" + bus, "PUSHSCAN_USB_ADDRESS=" + address, "PUSHSCAN_SANE_USB=" + sane,
          "PUSHSCAN_PRESS_CODE=" + std::to_string(pressCode)};
}

std::vector<std::string> WithVariables(std::vector<std::string> environment,
                                       const std::vector<std::string>& ours) {
  std::erase_if(environment, [&](const std::string& entry) {
    return std::any_of(ours.begin(), ours.end(), [&](const std::string& mine) {
      // The compared length takes in the '=', so "PUSHSCAN_USB_BUS=1" compares 17 characters and
      // leaves a longer name such as PUSHSCAN_USB_BUS_X alone. Every entry of ours must hold a
      // '=': without one, npos + 1 wraps to 0 and every variable would match.
      std::size_t name = mine.find('=') + 1;
      return entry.compare(0, name, mine, 0, name) == 0;
    });
  });
  environment.insert(environment.end(), ours.begin(), ours.end());
  return environment;
}

}  // namespace pushscan::cli
