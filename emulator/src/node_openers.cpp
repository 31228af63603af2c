// Which processes have an emulated device node open, from /proc: who claims and releases its interfaces.
#include "emulator/src/node_openers.h"

#include "host/device/proc_scan.h"

namespace pushscan::emulator {

std::vector<pid_t> ProcessesWithOpen(const std::string& path) {
  // The testbed's node file is known by its inode; the walk is the host's own.
  return proc::ProcessesWithNodeOpen(path, proc::NodeMatch::kSameInode, 2.0).pids;
}

std::string DescribeProcess(pid_t pid) {
  if (pid <= 0) return "an unknown process";
  const std::string name = proc::ProcessName(pid);
  return "process " + std::to_string(pid) + (name.empty() ? "" : " (" + name + ")");
}

}  // namespace pushscan::emulator
