// Which processes hold a USB device's node open, from /proc: named when the device is busy.
#include "host/device/holder.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace pushscan::cli {
namespace {

std::vector<long> NumberedEntries(const std::string& folder) {
  std::vector<long> numbers;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return numbers;
  while (dirent* entry = readdir(dir)) {
    char* end = nullptr;
    long n = std::strtol(entry->d_name, &end, 10);
    if (end != entry->d_name && *end == '\0') numbers.push_back(n);
  }
  closedir(dir);
  return numbers;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) return a.st_rdev == b.st_rdev;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool HoldsOpen(long pid, const struct stat& node) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (long fd : NumberedEntries(fds)) {
    struct stat file {};
    if (stat((fds + "/" + std::to_string(fd)).c_str(), &file) == 0 && SameFile(file, node))
      return true;
  }
  return false;
}

}  // namespace

std::string DeviceNodePath(std::uint8_t bus, std::uint8_t address) {
  char path[32];
  std::snprintf(path, sizeof path, "/dev/bus/usb/%03u/%03u", bus, address);
  return path;
}

std::vector<DeviceHolder> FindDeviceHolders(const std::string& path) {
  std::vector<DeviceHolder> holders;
  struct stat node {};
  if (stat(path.c_str(), &node) != 0) return holders;
  for (long pid : NumberedEntries("/proc")) {
    if (pid == getpid() || !HoldsOpen(pid, node)) continue;
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    holders.push_back({static_cast<pid_t>(pid), name});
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
