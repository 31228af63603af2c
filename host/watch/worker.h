// The plug-in's worker thread as /proc/self/task shows it: found after Start, watched until it ends.
#pragma once

#include <sys/types.h>

#include <optional>
#include <vector>

namespace pushscan::cli {

// A thread of this process; the start time tells a reused thread id apart.
struct TaskId {
  pid_t tid;
  unsigned long long startTime;  // field 22 of its stat, in clock ticks since boot
};

// The threads of this process now.
std::vector<TaskId> ListTasks();

// The plug-in tells its host nothing when its worker ends by itself, so the
// host looks: the one thread that Start added, not counting libusb's own
// event threads. None when Start added no worker (it watches nothing) or the
// threads cannot be told apart.
std::optional<TaskId> FindWorker(const std::vector<TaskId>& before,
                                 const std::vector<TaskId>& after);

// True while the thread runs (not yet ended or reaped).
bool TaskAlive(const TaskId& task);

}  // namespace pushscan::cli
