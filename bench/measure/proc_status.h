// Figures of this process and its threads from /proc: resident size, context switches, CPU time.
#pragma once

#include <sys/types.h>

#include <vector>

namespace pushscan::measure {

// VmRSS of this process in KiB, or -1.
long ResidentKib();

// Bytes handed out by malloc and not yet freed (every arena, mmapped blocks included).
long MallocBytes();

struct ThreadSwitches {
  long voluntary = -1;
  long involuntary = -1;
  long cpuTicks = -1;  // user + system, in clock ticks
};

// The context switches and CPU time of thread tid of this process.
ThreadSwitches ReadThreadSwitches(pid_t tid);

// The ids of this process's threads.
std::vector<pid_t> ThreadIds();

}  // namespace pushscan::measure
