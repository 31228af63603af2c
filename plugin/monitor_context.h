// MonitorContext: the one record of a running plug-in.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "plugin/plugin.h"
#include "usb/device_link.h"

namespace pushscan {

inline constexpr int kEventDataLength = 32;

struct MonitorContext {
  std::int32_t* location;  // the host's; read through the pointer at each use, never copied
  void* hostCookie;        // handed back unchanged in every callback
  HostEventCallback callback;
  pthread_t worker;
  std::uint32_t productId;  // the idProduct discovery accepts
  DeviceLink link;          // the three pipes, then the open interface owned by the context
  std::uint8_t eventData[kEventDataLength];  // first 32 bytes of the last status packet
};

}  // namespace pushscan
