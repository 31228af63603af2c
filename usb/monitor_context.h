// MonitorContext: the one record of a running plug-in, shared by the monitor and the USB link.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "plugin/plugin.h"
#include "usb/platform.h"

namespace pushscan {

inline constexpr int kEventDataLength = 32;

struct MonitorContext {
  std::int32_t* location;  // the host's; read through the pointer at each use, never copied
  void* hostCookie;        // handed back unchanged in every callback
  HostEventCallback callback;
  pthread_t worker;
  std::uint32_t productId;  // the idProduct discovery accepts
  PipeRef bulkInPipe;       // 0 while none is known
  PipeRef bulkOutPipe;
  PipeRef interruptInPipe;
  UsbInterfaceObject interface;  // open interface owned by the context, or null
  std::uint8_t eventData[kEventDataLength];  // first 32 bytes of the last status packet
};

}  // namespace pushscan
