// Which processes have an emulated device node open, from /proc: who claims and releases its interfaces.
#include "emulator/src/node_openers.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

namespace pushscan::emulator {
namespace {

// Finds the processes that hold a node open by comparing file identities under /proc. Numbers
// lists a folder's numeric entries, which serves for process ids and for descriptors alike, and
// HasOpen matches each descriptor against the node. The result is a snapshot, and a folder that
// cannot be opened counts as empty.
std::vector<long> Numbers(const std::string& folder) {
  std::vector<long> numbers;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return numbers;
  while (dirent* entry = readdir(dir)) {
    char* end = nullptr;
    long n = std::strtol(entry->d_name, &end, 10);
    // The whole name must be a number, which leaves out entries such as "self".
    if (end != entry->d_name && *end == '\0') numbers.push_back(n);
  }
  closedir(dir);
  return numbers;
}

bool HasOpen(long pid, const struct stat& node) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  for (long fd : Numbers(fds)) {
    struct stat file {};
    // stat follows the descriptor's link, so device and inode are compared, not names. A
    // descriptor closed meanwhile fails and is passed over.
    if (stat((fds + "/" + std::to_string(fd)).c_str(), &file) == 0 && file.st_dev == node.st_dev &&
        file.st_ino == node.st_ino) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<pid_t> ProcessesWithOpen(const std::string& path) {
  std::vector<pid_t> openers;
  struct stat node {};
  if (stat(path.c_str(), &node) != 0) return openers;
  for (long pid : Numbers("/proc")) {
    if (HasOpen(pid, node)) openers.push_back(static_cast<pid_t>(pid));
  }
  return openers;
}

std::string DescribeProcess(pid_t pid) {
  if (pid <= 0) return "an unknown process";
  std::ifstream file("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  // If the process has gone, the name stays empty and only the number is given.
  std::getline(file, name);
  return "process " + std::to_string(pid) + (name.empty() ? "" : " (" + name + ")");
}

}  // namespace pushscan::emulator
