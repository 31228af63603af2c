// The --exec action of pushscan watch: started through /bin/sh -c in a process group of its own, reaped later.
#include "host/watch/action.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <set>

#include "host/cli/shell_spawn.h"
#include "host/device/proc_scan.h"

namespace pushscan::cli {
namespace {

// A process forking while it is signalled may leave a child unseen by one
// walk; the walk is made again until it finds nobody new.
constexpr int kSignalPasses = 4;

// Signals every process below this one that started no earlier than the
// action: the action's descendants, wherever they went. Earlier ones are
// left alone (what an earlier action left running on purpose is not this one's).
int SignalDescendants(unsigned long long since, int signo, std::set<pid_t>* done) {
  int sent = 0;
  for (const proc::ProcessEntry& entry : proc::Descendants(proc::ListProcesses(), getpid())) {
    if (entry.startTime < since || done->count(entry.pid) != 0) continue;
    if (kill(entry.pid, signo) == 0) ++sent;
    done->insert(entry.pid);
  }
  return sent;
}

// Now in the clock ticks of /proc/PID/stat's start times.
unsigned long long TicksSinceBoot() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  const long ticks = sysconf(_SC_CLK_TCK);
  return static_cast<unsigned long long>(now.tv_sec) * static_cast<unsigned long long>(ticks) +
         static_cast<unsigned long long>(now.tv_nsec) /
             (1000000000ULL / static_cast<unsigned long long>(ticks));
}

// When each running action started, for SignalAction after the leader ended.
std::map<pid_t, unsigned long long> gStarted;

}  // namespace

void BecomeSubreaper() {
  static bool done = false;
  if (done) return;
  done = true;
  prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
}

pid_t StartAction(const std::string& command, const std::vector<std::string>& environment,
                  std::string* error) {
  BecomeSubreaper();
  // An action that has ended already shows no start time: the clock's reading
  // before it was started stands in for it.
  const unsigned long long before = TicksSinceBoot();
  // Its stdout goes where pushscan's messages go: stdout carries the press lines
  // alone, and a reader that stops reading cannot hold the action up.
  pid_t pid = -1;
  const int result = SpawnShell(command, environment, /*ownGroup=*/true, &pid);
  if (result != 0) {
    *error = std::string("cannot start the action: ") + std::strerror(result);
    return -1;
  }
  const std::optional<proc::ProcessEntry> started = proc::ReadProcess(pid);
  gStarted[pid] = started ? started->startTime : before;
  return pid;
}

void SignalAction(pid_t action, int signo) {
  if (action <= 0) return;
  // Its group (where a shell's pipeline lives), the leader even when it left
  // that group, and the rest of its tree.
  kill(-action, signo);
  kill(action, signo);
  const auto started = gStarted.find(action);
  const unsigned long long since = started != gStarted.end() ? started->second : 0;
  std::set<pid_t> done{action};
  for (int pass = 0; pass < kSignalPasses && SignalDescendants(since, signo, &done) > 0; ++pass) {
  }
}

void ReapChildren(const std::function<void(pid_t pid, int status)>& ended) {
  int status = 0;
  pid_t pid;
  while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
    gStarted.erase(pid);
    ended(pid, status);
  }
}

std::string DescribeEnd(int status) {
  if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    const char* name = strsignal(WTERMSIG(status));
    return "ended by signal " + std::to_string(WTERMSIG(status)) +
           (name != nullptr ? std::string(" (") + name + ")" : "");
  }
  return "ended";
}

bool EndedWell(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

}  // namespace pushscan::cli
