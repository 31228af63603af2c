// Why the plug-in cannot watch the device at a location, in plain words with the fix.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "usb/device_probe.h"

namespace pushscan::cli {

struct StartDiagnosis {
  DeviceAccess access;
  std::string message;  // for stderr, without "pushscan: "
};

// Looks at the device at location after Start failed there: whether it is
// attached (and where the supported device is instead), whether this user may
// open it, and who holds its interface.
StartDiagnosis DiagnoseStart(std::int32_t location);

}  // namespace pushscan::cli
