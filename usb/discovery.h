// Finding the device: the attachment check, opening its interface and pipes, closing it.
#pragma once

#include <cstdint>

#include "usb/attachment.h"
#include "usb/device_link.h"

namespace pushscan {

// 0 when every vendor-specific interface of the maker belongs to the model
// productId and all sit at one location (none at all passes too; the rule is
// usb/attachment.h's); -1 otherwise, or when the services cannot be walked or
// read.
std::int32_t VerifySingleDevice(std::uint32_t productId);

// Opens the model's vendor-specific interface 0 at location and sorts its
// pipes into link: 0 with the interface open and the three pipes set, or -1
// with interface null and the pipes 0. Every partly opened interface is
// released.
std::int32_t OpenDeviceInterface(std::int32_t location, std::uint32_t productId, DeviceLink* link);

// Closes and releases link->interface, if any, and empties the field.
void CloseDeviceInterface(DeviceLink* link);

}  // namespace pushscan
