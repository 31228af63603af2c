// The libusb backend's shared pieces: the process-wide libusb context and libusb's codes as ours.
#pragma once

#include <libusb.h>

#include <cstdint>
#include <vector>

#include "usb/platform.h"

namespace pushscan {

// One libusb context for the whole process, made on first use and ended when
// the last user lets go (so an idle plug-in leaves no libusb thread behind).
// 0 with *context set (to null: libusb's default context, which every libusb
// call takes for null), or a failure. Every success needs one release.
UsbStatus AcquireLibusbContext(libusb_context** context);
void ReleaseLibusbContext();

// The device's locationID, or false for a device that cannot be named.
bool LibusbDeviceLocation(libusb_device* device, std::uint32_t* location);

// libusb's error and transfer codes as ours; the only place they are translated.
UsbStatus FromLibusbError(int error);
UsbStatus FromTransferStatus(libusb_transfer_status status);

struct EndpointInfo {
  std::uint8_t address;     // bit 7: in
  std::uint8_t attributes;  // bits 1..0: transfer type
  std::uint16_t maxPacketSize;
  std::uint8_t interval;
};

// Makes the interface object for interface `number` of device (referenced
// here) with its endpoints; not yet open. The object holds a context reference.
UsbStatus MakeLibusbInterface(libusb_device* device, std::uint8_t number,
                              const std::vector<EndpointInfo>& endpoints,
                              UsbInterfaceObject* object);

}  // namespace pushscan
