// Which processes hold a USB device's node open, from /proc: named when the device is busy.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace pushscan::cli {

struct DeviceHolder {
  pid_t pid;
  std::string name;  // its command name (/proc/PID/comm); empty when unreadable
};

// The node of the device at bus/address: "/dev/bus/usb/001/002".
std::string DeviceNodePath(std::uint8_t bus, std::uint8_t address);

// The processes other than this one with an open file on the device node at
// path, compared by the file's identity (the same device, whatever path opened
// it). Processes whose descriptors this user may not read are not seen. Only
// descriptors whose link names a USB node are looked at, and the walk ends
// after 2 s: it never waits on another file system.
std::vector<DeviceHolder> FindDeviceHolders(const std::string& path);

// "process 1234 (scanimage)", several joined with ", ". The names are as the
// processes chose them: Printable() them for a terminal.
std::string DescribeHolders(const std::vector<DeviceHolder>& holders);

}  // namespace pushscan::cli
