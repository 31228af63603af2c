// Why the plug-in cannot watch the device at a location, in plain words with the fix.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "usb/device_probe.h"

namespace pushscan::cli {

struct StartDiagnosis {
  DeviceAccess access;
  std::string message;  // for stderr, without "pushscan: "
};

// What is known of a process that holds the device, to name it for the user.
struct HolderFacts {
  pid_t pid = 0;
  std::string name;           // /proc/PID/comm; empty when unreadable
  bool thisProgram = false;   // its /proc/PID/exe is the file this process runs
  std::string firstArgument;  // argv[1]; empty when it has none or it is unreadable
};

// Reads the facts of the process pid from /proc; what cannot be read stays empty.
HolderFacts ReadHolderFacts(pid_t pid, std::string name);

// "another pushscan watch (process N), which watches it", "a scan (process
// N)", "process N (name)". The name is Printable()d.
std::string NameHolder(const HolderFacts& holder);

// Looks at the device at location after Start failed there: whether it is
// attached (and where the supported device is instead), whether this user may
// open it, and who holds its interface.
StartDiagnosis DiagnoseStart(std::int32_t location);

}  // namespace pushscan::cli
