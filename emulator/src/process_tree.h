// The processes the emulator started, found in /proc: its descendants, kept by being their subreaper.
#pragma once

#include <sys/types.h>

#include <vector>

namespace pushscan::emulator {

// Makes this process the reaper of its orphaned descendants, so that a
// process whose parent ended (a daemon, an action of an ended command) stays
// a descendant and can still be found and ended. False when the kernel refuses.
bool BecomeSubreaper();

// The descendants of ancestor that still run (zombies are left out), from /proc.
std::vector<pid_t> LiveDescendants(pid_t ancestor);

// Sends signo to each of pids.
void SignalEach(const std::vector<pid_t>& pids, int signo);

// Reaps the ended children of this process, except keep (whose end another
// part waits for); orphans handed to the subreaper end up here.
void ReapEndedChildren(pid_t keep);

}  // namespace pushscan::emulator
