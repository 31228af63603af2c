// The processes the emulator started, found in /proc: its descendants, kept by being their subreaper.
#include "emulator/src/process_tree.h"

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace pushscan::emulator {
namespace {

struct ProcessState {
  pid_t parent = 0;
  char state = '?';
};

// Every process in /proc with its parent and state. Processes that end while
// they are read are left out.
std::map<pid_t, ProcessState> ReadProcesses() {
  std::map<pid_t, ProcessState> processes;
  DIR* dir = opendir("/proc");
  if (dir == nullptr) return processes;
  while (dirent* entry = readdir(dir)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0') continue;
    std::ifstream file(std::string("/proc/") + entry->d_name + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // "PID (COMM) STATE PPID ...": COMM may hold spaces and parentheses.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 1));
    ProcessState process;
    if (rest >> process.state >> process.parent) processes[static_cast<pid_t>(pid)] = process;
  }
  closedir(dir);
  return processes;
}

bool DescendsFrom(pid_t pid, pid_t ancestor, const std::map<pid_t, ProcessState>& processes) {
  // Parents are walked up to the first one not listed; a bound guards against a cycle
  // that a reused process id could make between two reads.
  for (std::size_t steps = 0; steps <= processes.size(); ++steps) {
    auto found = processes.find(pid);
    if (found == processes.end() || found->second.parent <= 0) return false;
    pid = found->second.parent;
    if (pid == ancestor) return true;
  }
  return false;
}

}  // namespace

bool BecomeSubreaper() { return prctl(PR_SET_CHILD_SUBREAPER, 1UL, 0UL, 0UL, 0UL) == 0; }

std::vector<pid_t> LiveDescendants(pid_t ancestor) {
  const std::map<pid_t, ProcessState> processes = ReadProcesses();
  std::vector<pid_t> live;
  for (const auto& [pid, process] : processes) {
    if (process.state != 'Z' && process.state != 'X' && DescendsFrom(pid, ancestor, processes))
      live.push_back(pid);
  }
  return live;
}

void SignalEach(const std::vector<pid_t>& pids, int signo) {
  for (pid_t pid : pids) kill(pid, signo);
}

void ReapEndedChildren(pid_t keep) {
  const pid_t self = getpid();
  for (const auto& [pid, process] : ReadProcesses()) {
    if (process.parent == self && pid != keep && (process.state == 'Z' || process.state == 'X'))
      waitpid(pid, nullptr, WNOHANG);
  }
}

}  // namespace pushscan::emulator
