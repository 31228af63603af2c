// Why the plug-in cannot watch the device at a location, in plain words with the fix.
#include "host/device/start_diagnosis.h"

#include <cctype>

#include "host/cli/printable.h"
#include "host/device/holder.h"
#include "host/device/interfaces.h"
#include "pushscan_config.h"

namespace pushscan::cli {
namespace {

std::string NotAttached(std::int32_t location) {
  std::string text = std::string("no ") + kModelName + " is attached at " + LocationText(location);
  std::vector<MakerInterface> interfaces;
  if (CollectMakerInterfaces(&interfaces) != kUsbOk) return text;
  std::vector<std::int32_t> locations = SupportedLocations(interfaces);
  if (locations.empty()) return text;
  return text + "; the one attached is at " + LocationText(locations.front()) +
         " (see pushscan list)";
}

std::string NodeOf(std::int32_t location) {
  UsbDeviceAddress address{};
  if (FindUsbDeviceAddress(location, &address) != kUsbOk) return "";
  return DeviceNodePath(address.bus, address.address);
}

std::string NoPermission(const std::string& device, const std::string& node) {
  return "no permission to open " + device + (node.empty() ? "" : " (" + node + ")") +
         ": install pushscan's udev rule (" + std::string(kUdevRuleName) +
         ", in /usr/lib/udev/rules.d or /etc/udev/rules.d), which gives the user at the seat "
         "access through uaccess; "
         "then run `sudo udevadm control --reload` and plug the device in again";
}

std::string Busy(const std::string& device, const std::string& node) {
  // The names are the processes' own choice: never raw to a terminal.
  std::string holders = node.empty() ? "" : Printable(DescribeHolders(FindDeviceHolders(node)));
  return "interface 0 of " + device + " is held by another program" +
         (holders.empty() ? "" : ": " + holders) +
         "; pushscan can watch it once that program lets go (a scanner program run outside "
         "pushscan watch holds "
         "it while it scans)";
}

}  // namespace

StartDiagnosis DiagnoseStart(std::int32_t location) {
  const std::string device = std::string("the ") + kModelName + " at " + LocationText(location);
  DeviceAccess access = ProbeDeviceAccess(location);
  switch (access) {
    case DeviceAccess::kNotAttached: return {access, NotAttached(location)};
    case DeviceAccess::kNoPermission: return {access, NoPermission(device, NodeOf(location))};
    case DeviceAccess::kBusy: return {access, Busy(device, NodeOf(location))};
    case DeviceAccess::kOk:
    case DeviceAccess::kFailed: break;
  }
  return {access, "the plug-in could not watch " + device + " (Start returned -1)"};
}

}  // namespace pushscan::cli
