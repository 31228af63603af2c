// What this process holds, read from /proc: live threads, open descriptors, status sizes.
#pragma once

#include <chrono>

namespace pushscan::testsupport {

// Threads of this process that are not on their way out. A joined thread can
// stay listed in /proc/self/task for a while after the join returns; it is
// already marked as exiting then, so it is not counted here.
int LiveThreadCount();

// Open descriptors of this process, not counting the one the listing uses.
int OpenFileCount();

// A "kB" field of /proc/self/status ("VmSize", "VmRSS"), or -1.
long StatusKib(const char* field);

// Waits until LiveThreadCount() is threads: a thread that ends on its own
// (not joined) leaves without an event to wait on. False after timeout.
bool WaitForLiveThreadCount(int threads,
                            std::chrono::milliseconds timeout = std::chrono::milliseconds(20000));

}  // namespace pushscan::testsupport
