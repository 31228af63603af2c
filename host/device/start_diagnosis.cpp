// Why the plug-in cannot watch the device at a location, in plain words with the fix.
#include "host/device/start_diagnosis.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

#include "host/cli/printable.h"
#include "host/device/holder.h"
#include "host/device/interfaces.h"
#include "host/device/permission_advice.h"
#include "pushscan_config.h"

namespace pushscan::cli {
namespace {

// Turns a failed start at one location into a sentence for the user. DiagnoseStart probes the
// device once, and the result chooses the wording: absent, not permitted, busy, or a general
// sentence for the rest. The permission and busy wordings first map the location to its node path;
// that may come back empty, and they then do without it. For a busy device, the holders' facts are
// read from /proc and put into words, so that a watch or scan of this same program is told apart
// from other programs. For an absent one, a failed listing merely leaves out the hint where a
// supported device is.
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
  // Without a node path there is no ACL to read, so the advice then counts the user as not named.
  return "no permission to open " + device + (node.empty() ? "" : " (" + node + ")") + ": " +
         PermissionFix(InstalledUdevRule(), !node.empty() && AclNamesUser(node));
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  // A failed stat on either side counts as different, so a process whose exe link cannot be
  // followed is taken for another program.
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// argv[1] of pid, from a bounded read of its command line.
std::string FirstArgument(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/cmdline";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return "";
  char buffer[256];
  // One read is enough for the first two arguments of a usual command line; whatever lies beyond
  // 256 bytes is cut off.
  const ssize_t got = read(fd, buffer, sizeof buffer);
  close(fd);
  if (got <= 0) return "";
  const std::string line(buffer, static_cast<std::size_t>(got));
  const std::size_t first = line.find('\0');
  if (first == std::string::npos || first + 1 >= line.size()) return "";
  // Arguments are separated by NUL bytes. For "pushscan", NUL, "watch", NUL, first is 8 and end is
  // 14, so 5 characters from index 9 are taken. Without a second NUL the rest of the buffer is the
  // argument.
  const std::size_t end = line.find('\0', first + 1);
  return line.substr(first + 1, end == std::string::npos ? std::string::npos : end - first - 1);
}

std::string Busy(const std::string& device, const std::string& node) {
  std::string holders;
  bool onlyPrograms = true;
  for (const DeviceHolder& holder :
       node.empty() ? std::vector<DeviceHolder>{} : FindDeviceHolders(node)) {
    const HolderFacts facts = ReadHolderFacts(holder.pid, holder.name);
    // One holder that is this program turns this false for good, since "another program" would
    // then be wrong for the list.
    onlyPrograms = onlyPrograms && !facts.thisProgram;
    holders += (holders.empty() ? "" : ", ") + NameHolder(facts);
  }
  const std::string by = holders.empty() ? "another program"
                         : onlyPrograms  ? "another program: " + holders
                                         : holders;
  return "interface 0 of " + device + " is held by " + by +
         "; pushscan can watch it once that lets go";
}

}  // namespace

HolderFacts ReadHolderFacts(pid_t pid, std::string name) {
  HolderFacts facts;
  facts.pid = pid;
  facts.name = std::move(name);
  facts.thisProgram = SameFile("/proc/" + std::to_string(pid) + "/exe", "/proc/self/exe");
  // Only this program's first argument has a meaning NameHolder knows, so for other processes it
  // stays empty.
  if (facts.thisProgram) facts.firstArgument = FirstArgument(pid);
  return facts;
}

std::string NameHolder(const HolderFacts& holder) {
  const std::string process = "process " + std::to_string(holder.pid);
  // Both tests are needed: another program may also have "watch" as its argument. This program
  // with an argument other than watch or scan gets the general wording below.
  if (holder.thisProgram && holder.firstArgument == "watch") {
    return "another pushscan watch (" + process + "), which watches it";
  }
  if (holder.thisProgram && holder.firstArgument == "scan") return "a scan (" + process + ")";
  // The name is the process's own choice: never raw to a terminal.
  return process + (holder.name.empty() ? "" : " (" + Printable(holder.name) + ")");
}

StartDiagnosis DiagnoseStart(std::int32_t location) {
  const std::string device = std::string("the ") + kModelName + " at " + LocationText(location);
  DeviceAccess access = ProbeDeviceAccess(location);
  switch (access) {
    case DeviceAccess::kNotAttached: return {access, NotAttached(location)};
    case DeviceAccess::kNoPermission: return {access, NoPermission(device, NodeOf(location))};
    case DeviceAccess::kBusy: return {access, Busy(device, NodeOf(location))};
    // Neither value names a cause. With kOk the device could be opened now although Start had
    // failed, so the general sentence is used and the access is still returned as probed.
    case DeviceAccess::kOk:
    case DeviceAccess::kFailed: break;
  }
  return {access, "the plug-in could not watch " + device + " (Start returned -1)"};
}

}  // namespace pushscan::cli
