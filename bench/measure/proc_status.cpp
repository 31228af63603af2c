// Figures of this process and its threads from /proc: resident size, context switches, CPU time.
#include "bench/measure/proc_status.h"

#include <dirent.h>
#include <malloc.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace pushscan::measure {
namespace {

// The number after "key:" in a /proc status file, or -1.
long StatusField(const std::string& path, const std::string& key) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + ":", 0) == 0)
      return std::strtol(line.c_str() + key.size() + 1, nullptr, 10);
  }
  return -1;
}

// utime + stime from a stat line: fields 14 and 15, counted after the ") "
// that ends the command name (which may itself hold spaces).
long CpuTicks(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  const std::size_t end = line.rfind(')');
  if (end == std::string::npos) return -1;
  std::istringstream fields(line.substr(end + 2));
  std::string field;
  long total = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i >= 14) total += std::strtol(field.c_str(), nullptr, 10);
  }
  return total;
}

}  // namespace

long ResidentKib() { return StatusField("/proc/self/status", "VmRSS"); }

long MallocBytes() {
  const struct mallinfo2 info = mallinfo2();
  return static_cast<long>(info.uordblks + info.hblkhd);
}

ThreadSwitches ReadThreadSwitches(pid_t tid) {
  const std::string task = "/proc/self/task/" + std::to_string(tid);
  ThreadSwitches s;
  s.voluntary = StatusField(task + "/status", "voluntary_ctxt_switches");
  s.involuntary = StatusField(task + "/status", "nonvoluntary_ctxt_switches");
  s.cpuTicks = CpuTicks(task + "/stat");
  return s;
}

std::vector<pid_t> ThreadIds() {
  std::vector<pid_t> ids;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return ids;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') ids.push_back(static_cast<pid_t>(std::atoi(entry->d_name)));
  }
  closedir(dir);
  return ids;
}

}  // namespace pushscan::measure
