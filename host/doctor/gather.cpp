// pushscan doctor's look at this computer: USB, the device node and its ACL, /proc, SANE, files.
#include "host/doctor/gather.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <vector>

#include "host/device/holder.h"
#include "host/device/interfaces.h"
#include "host/device/permission_advice.h"
#include "host/device/proc_scan.h"
#include "host/settings/settings.h"
#include "pushscan_config.h"
#include "scan/device_choice.h"
#include "scan/ocr.h"

namespace pushscan::cli {
namespace {

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

bool Exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

std::string ConfigHome() {
  std::string config = Env("XDG_CONFIG_HOME");
  return !config.empty() && config[0] == '/' ? config : Env("HOME") + "/.config";
}

std::string LinkText(const std::string& link) {
  char text[4096];
  const ssize_t n = readlink(link.c_str(), text, sizeof text);
  std::string path = n > 0 && static_cast<std::size_t>(n) < sizeof text ? std::string(text, n) : "";
  // A watch that runs on while its program was replaced still counts.
  constexpr char kDeleted[] = " (deleted)";
  if (path.size() > sizeof kDeleted &&
      path.compare(path.size() - (sizeof kDeleted - 1), sizeof kDeleted - 1, kDeleted) == 0)
    path.resize(path.size() - (sizeof kDeleted - 1));
  return path;
}

// A running `pushscan watch`: this very program, run with watch as its
// subcommand. A name is no proof: any program may call itself pushscan.
bool IsRunningWatch(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  const std::string exe = LinkText(proc + "/exe");
  if (exe.empty() || exe != LinkText("/proc/self/exe")) return false;
  std::ifstream file(proc + "/cmdline");
  std::string program, subcommand;
  return std::getline(file, program, '\0') && std::getline(file, subcommand, '\0') &&
         subcommand == "watch";
}

// Whether the process runs in the user unit's cgroup, as systemd starts pushscan.service.
bool RunsAsUnit(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/cgroup");
  std::string line;
  while (std::getline(file, line)) {
    if (line.find("/pushscan.service") != std::string::npos) return true;
  }
  return false;
}

// Who holds the node, and whether every holder is a running pushscan watch (which, and how started).
std::string Holders(const std::string& node, DoctorFacts* f) {
  const std::vector<DeviceHolder> holders = FindDeviceHolders(node);
  f->holderIsWatch = !holders.empty();
  for (const DeviceHolder& holder : holders) {
    f->holderIsWatch = f->holderIsWatch && IsRunningWatch(holder.pid);
  }
  if (f->holderIsWatch) {
    f->watchPid = holders.front().pid;
    f->watchIsUnit = RunsAsUnit(f->watchPid);
  }
  return DescribeHolders(holders);
}

// Whether a pushscan watch of this user runs anywhere.
bool AnyRunningWatch() {
  for (const proc::ProcessEntry& entry : proc::ListProcesses()) {
    struct stat info {};
    const std::string folder = "/proc/" + std::to_string(entry.pid);
    if (stat(folder.c_str(), &info) == 0 && info.st_uid == geteuid() && IsRunningWatch(entry.pid))
      return true;
  }
  return false;
}

void GatherDevice(DoctorFacts* f) {
  std::vector<MakerInterface> interfaces;
  f->usbReachable = CollectMakerInterfaces(&interfaces) == kUsbOk;
  std::vector<std::int32_t> locations = SupportedLocations(interfaces);
  f->attached = static_cast<int>(locations.size());
  if (f->usbReachable) f->attachment = AttachmentProblem(interfaces);
  if (f->attached != 1) return;
  f->location = locations.front();
  UsbDeviceAddress address{};
  f->haveAddress = FindUsbDeviceAddress(f->location, &address) == kUsbOk;
  f->access = ProbeDeviceAccess(f->location);
  if (!f->haveAddress) return;
  f->bus = address.bus;
  f->address = address.address;
  f->node = DeviceNodePath(f->bus, f->address);
  f->nodeUsable = access(f->node.c_str(), R_OK | W_OK) == 0;
  f->userAcl = AclNamesUser(f->node);
  if (f->access == DeviceAccess::kBusy) f->holder = Holders(f->node, f);
}

void GatherFiles(DoctorFacts* f) {
  f->actionPath = ConfigHome() + "/pushscan/on-scan";
  struct stat info {};
  f->actionExists = stat(f->actionPath.c_str(), &info) == 0;
  f->actionIsFile = f->actionExists && S_ISREG(info.st_mode);
  f->actionExecutable = f->actionIsFile && access(f->actionPath.c_str(), X_OK) == 0;
  const std::string user = ConfigHome() + "/systemd/user";
  for (const std::string& dir :
       {user, std::string("/etc/systemd/user"), std::string("/usr/local/lib/systemd/user"),
        std::string("/usr/lib/systemd/user"), std::string("/lib/systemd/user")}) {
    if (f->unitPath.empty() && Exists(dir + "/pushscan.service"))
      f->unitPath = dir + "/pushscan.service";
  }
  f->unitEnabled = Exists(user + "/default.target.wants/pushscan.service") ||
                   Exists("/etc/systemd/user/default.target.wants/pushscan.service");
  f->watchRunning = AnyRunningWatch();
}

}  // namespace

// The settings in effect and the scanner each button's profile names.
void GatherSettings(DoctorFacts* f) {
  Settings settings;
  if (!LoadSettings(&settings, &f->settingsError)) return;
  f->settingsFiles = settings.files;
  std::set<std::string> seen;
  for (const auto& [code, button] : settings.buttons) {
    auto profile = settings.profiles.find(button.value);
    if (profile == settings.profiles.end() || !seen.insert(profile->first).second) continue;
    const Setting<std::string>& device = profile->second.device;
    f->profileDevices.push_back({profile->first, device.value, device.origin.where});
    const Setting<std::string>& ocr = profile->second.ocr;
    if (!ocr.value.empty())
      f->profileOcr.push_back({profile->first, ocr.value, ocr.origin.where, {}});
  }
}

namespace {

// Whether OCR can run for the profiles that ask for it: the engine, each language's data.
void GatherOcr(DoctorFacts* f) {
  if (f->profileOcr.empty()) return;
  f->ocrEngine = scan::OcrEngineAvailable();
  f->ocrDataDir = scan::OcrDataDir();
  for (DoctorFacts::ProfileOcr& p : f->profileOcr)
    p.missing = scan::MissingOcrLanguages(p.language);
}

}  // namespace

void GatherDoctorFacts(DoctorFacts* facts) {
  *facts = DoctorFacts{};
  facts->model = kModelName;
  GatherDevice(facts);
  facts->udevRule = InstalledUdevRule();
  GatherSettings(facts);
  GatherOcr(facts);
  bool named = false;
  for (const DoctorFacts::ProfileDevice& p : facts->profileDevices) named |= p.device != "auto";
  if ((facts->attached == 1 && facts->haveAddress) || named) {
    facts->saneListed = scan::ListSaneScanners(&facts->saneNames) == scan::kScanOk;
  }
  GatherFiles(facts);
}

}  // namespace pushscan::cli
