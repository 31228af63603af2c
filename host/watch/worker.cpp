// The plug-in's worker thread as /proc/self/task shows it: found after Start, watched until it ends.
#include "host/watch/worker.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace pushscan::cli {
namespace {

std::string TaskFile(pid_t tid, const char* name) {
  return "/proc/self/task/" + std::to_string(tid) + "/" + name;
}

// Field 22 of stat; the name in field 2 may hold spaces and parentheses, so
// the count starts after its last ')'. State Z or X: the thread has ended.
std::optional<unsigned long long> StartTimeOf(pid_t tid) {
  std::ifstream file(TaskFile(tid, "stat"));
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::size_t close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 1));
  std::string state, field;
  fields >> state;
  if (state == "Z" || state == "X") return std::nullopt;
  for (int i = 4; i < 22 && fields >> field; ++i) {
  }
  unsigned long long start = 0;
  if (!(fields >> start)) return std::nullopt;
  return start;
}

std::string NameOf(pid_t tid) {
  std::ifstream file(TaskFile(tid, "comm"));
  std::string name;
  std::getline(file, name);
  return name;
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
