// The plug-in's worker thread as /proc/self/task shows it: found after Start, watched until it ends.
#include "host/watch/worker.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/device/proc_scan.h"

namespace pushscan::cli {
namespace {

std::string TaskFile(pid_t tid, const char* name) {
  return "/proc/self/task/" + std::to_string(tid) + "/" + name;
}

// The thread's start time (field 22 of its stat); none once it has ended (state Z or X).
std::optional<unsigned long long> StartTimeOf(pid_t tid) {
  std::optional<proc::ProcessEntry> task = proc::ReadStat(TaskFile(tid, "stat"), tid);
  if (!task) return std::nullopt;
  return task->startTime;
}

std::string NameOf(pid_t tid) {
  std::string name;
  proc::ReadProcText(TaskFile(tid, "comm"), &name);
  return name.substr(0, name.find('\n'));
}

bool Contains(const std::vector<TaskId>& tasks, const TaskId& task) {
  return std::any_of(tasks.begin(), tasks.end(), [&](const TaskId& t) {
    return t.tid == task.tid && t.startTime == task.startTime;
  });
}

}  // namespace

std::vector<TaskId> ListTasks() {
  std::vector<TaskId> tasks;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return tasks;
  while (dirent* entry = readdir(dir)) {
    char* end = nullptr;
    long tid = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0') continue;
    std::optional<unsigned long long> start = StartTimeOf(static_cast<pid_t>(tid));
    if (start) tasks.push_back({static_cast<pid_t>(tid), *start});
  }
  closedir(dir);
  return tasks;
}

std::optional<TaskId> FindWorker(const std::vector<TaskId>& before,
                                 const std::vector<TaskId>& after) {
  std::optional<TaskId> worker;
  for (const TaskId& task : after) {
    // libusb names its event threads; the plug-in's worker keeps the name it inherits.
    if (Contains(before, task) || NameOf(task.tid).rfind("libusb", 0) == 0) continue;
    if (worker) return std::nullopt;  // two new threads: cannot tell which
    worker = task;
  }
  return worker;
}

bool TaskAlive(const TaskId& task) {
  std::optional<unsigned long long> start = StartTimeOf(task.tid);
  return start && *start == task.startTime;
}

}  // namespace pushscan::cli
