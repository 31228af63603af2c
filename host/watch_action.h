// The --exec action of pushscan watch: started through /bin/sh -c without waiting, reaped later.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace pushscan::cli {

// Starts /bin/sh -c command with environment; the press's data reaches it
// only through the environment, never through the command text. The process
// id, or -1 with *error set.
pid_t StartAction(const std::string& command, const std::vector<std::string>& environment, std::string* error);

// Reaps every action that has ended, saying on stderr which ones failed.
void ReapActions();

}  // namespace pushscan::cli
