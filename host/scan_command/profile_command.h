// The command a profile runs once its scan is saved: /bin/sh -c with the saved files in its environment.
#pragma once

#include <string>
#include <vector>

namespace pushscan::cli {

// Runs command through /bin/sh -c and waits for it. The files reach it only
// through its environment, never in the command's text: PUSHSCAN_FILE (the
// first) and PUSHSCAN_FILES (all, one a line). Its output goes to stderr, so
// that stdout keeps the saved files' list alone. "" when it exited with 0,
// else what went wrong.
std::string RunAfterScan(const std::string& command, const std::vector<std::string>& files);

}  // namespace pushscan::cli
