// Finding the device: the attachment check, opening its interface and pipes, closing it.
#pragma once

#include <cstdint>

#include "usb/monitor_context.h"

namespace pushscan {

inline constexpr std::int32_t kVendorSpecificProtocol = 255;
inline constexpr std::int32_t kWantedInterfaceNumber = 0;
inline constexpr std::int32_t kWantedEndpointCount = 3;

// 0 when every vendor-specific interface of the maker belongs to the model
// context->productId and all sit at one location (none at all passes too);
// -1 otherwise, or when the services cannot be walked or read. Changes nothing.
std::int32_t VerifySingleDevice(MonitorContext* context);

// Opens the model's vendor-specific interface 0 at *context->location and sorts
// its pipes: 0 with interface open and the three pipes set, or -1 with
// interface null and the pipes 0. Every partly opened interface is released.
std::int32_t OpenDeviceInterface(MonitorContext* context);

// Closes and releases context->interface, if any, and empties the field.
void CloseDeviceInterface(MonitorContext* context);

}  // namespace pushscan
