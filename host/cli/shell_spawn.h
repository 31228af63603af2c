// A command run through /bin/sh -c as pushscan's commands run theirs: clean signals, stdout joined to stderr.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace pushscan::cli {

// Starts /bin/sh -c command with environment (NAME=VALUE entries), no signal
// blocked and SIGPIPE at its default whatever this thread has, and its
// standard output on pushscan's standard error, so that pushscan's stdout
// carries its own data alone. ownGroup puts it in a process group of its own.
// 0 with *pid, else posix_spawn's error number.
int SpawnShell(const std::string& command, const std::vector<std::string>& environment,
               bool ownGroup, pid_t* pid);

}  // namespace pushscan::cli
