// DeviceLink: the device's open vendor-specific interface and its three pipes.
#pragma once

#include "usb/platform.h"

namespace pushscan {

// Filled by OpenDeviceInterface, used by the exchanges and the monitor's
// reads, emptied by CloseDeviceInterface (usb/discovery.h).
struct DeviceLink {
  PipeRef bulkInPipe;  // 0 while none is known
  PipeRef bulkOutPipe;
  PipeRef interruptInPipe;
  UsbInterfaceObject interface;  // the open interface, owned by the link's holder, or null
};

}  // namespace pushscan
