// Which processes have an emulated device node open, from /proc: who claims and releases its interfaces.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace pushscan::emulator {

// The processes with an open file on the node at path (its file in the
// testbed), by the file's identity, not its name.
std::vector<pid_t> ProcessesWithOpen(const std::string& path);

// "process 1234 (pushscan)"; "an unknown process" for 0.
std::string DescribeProcess(pid_t pid);

}  // namespace pushscan::emulator
