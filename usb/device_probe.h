// Host-side questions about the device at a locationID: its kernel address, and whether it can be claimed.
//
// For the host's commands (the action's environment, the scanner's device
// name, why Start would fail); the plug-in does not use them.
#pragma once

#include <cstdint>

#include "usb/platform.h"

namespace pushscan {

struct UsbDeviceAddress {
  std::uint8_t bus;      // the kernel's bus number
  std::uint8_t address;  // the device's address on that bus
};

// The bus number and device address of the device at locationID: kUsbOk with
// *out set, kUsbErrNoDevice when no device is at that location, or the
// failure of the system's USB; *out is untouched on failure. Defined by the
// libusb backend (pushscan_usb_libusb) alone.
UsbStatus FindUsbDeviceAddress(std::int32_t locationID, UsbDeviceAddress* out);

enum class DeviceAccess : std::int32_t {
  kOk,            // the device's vendor-specific interface could be claimed (and was released)
  kNotAttached,   // no such interface at that location
  kNoPermission,  // the device node may not be opened by this user
  kBusy,          // another handle (another program, a driver, a running plug-in) holds it
  kFailed,        // anything else, or the system's USB cannot be reached
};

// Opens the supported model's vendor-specific interface at locationID,
// claims it and releases it again, to tell why Start would fail there.
DeviceAccess ProbeDeviceAccess(std::int32_t locationID);

}  // namespace pushscan
