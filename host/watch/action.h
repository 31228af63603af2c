// The --exec action of pushscan watch: started through /bin/sh -c in a process group of its own, reaped later.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace pushscan::cli {

// Makes this process the reaper of its orphaned descendants, so that what an
// action leaves behind (in another process group or session) stays below
// pushscan, where it can be found, ended and reaped. StartAction calls it
// before the first action; calling it again does nothing.
void BecomeSubreaper();

// Starts /bin/sh -c command with environment, as the leader of a new process
// group (so that ending it reaches everything it started), its stdout on
// pushscan's stderr; the press's data reaches it only through the
// environment, never through the command text.
// The process id, or -1 with *error set.
pid_t StartAction(const std::string& command, const std::vector<std::string>& environment,
                  std::string* error);

// Sends signo to the action: its leader by pid, its process group, and every
// process below pushscan that started since the action did (its descendants,
// whatever group or session they moved to, reparented to pushscan as orphans).
void SignalAction(pid_t action, int signo);

// Reaps every child that has ended, the action's orphans among them, and
// hands each to ended(pid, status).
void ReapChildren(const std::function<void(pid_t pid, int status)>& ended);

// "exited with status 3", "ended by signal 15 (Terminated)".
std::string DescribeEnd(int status);
// True for an exit with status 0.
bool EndedWell(int status);

}  // namespace pushscan::cli
