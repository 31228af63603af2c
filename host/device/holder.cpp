// Which processes hold a USB device's node open, from /proc: named when the device is busy.
#include "host/device/holder.h"

#include <unistd.h>

#include <cstdio>

#include "host/device/proc_scan.h"

namespace pushscan::cli {
namespace {

// The walk gives up after this long: it runs on watch's main loop.
constexpr double kLookupSeconds = 2;

}  // namespace

std::string DeviceNodePath(std::uint8_t bus, std::uint8_t address) {
  char path[32];
  std::snprintf(path, sizeof path, "/dev/bus/usb/%03u/%03u", bus, address);
  return path;
}

std::vector<DeviceHolder> FindDeviceHolders(const std::string& path) {
  std::vector<DeviceHolder> holders;
  const proc::OpenersResult openers =
      proc::ProcessesWithNodeOpen(path, proc::NodeMatch::kSameDevice, kLookupSeconds);
  for (pid_t pid : openers.pids) {
    if (pid != getpid()) holders.push_back({pid, proc::ProcessName(pid)});
  }
  return holders;
}

std::string DescribeHolders(const std::vector<DeviceHolder>& holders) {
  std::string text;
  for (const DeviceHolder& holder : holders) {
    if (!text.empty()) text += ", ";
    text += "process " + std::to_string(holder.pid);
    if (!holder.name.empty()) text += " (" + holder.name + ")";
  }
  return text;
}

}  // namespace pushscan::cli
