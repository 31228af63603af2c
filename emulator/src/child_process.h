// Running the command under test beneath the umockdev preload, and ending it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace pushscan::emulator {

// The preload library that redirects /sys and /dev into the testbed.
inline constexpr char kPreloadLibrary[] = "libumockdev-preload.so.0";

// True when the umockdev preload is mapped into this process (umockdev's own
// check caches its first answer, so it cannot be asked before the testbed exists).
bool PreloadIsLoaded();

// The environment of the command: ours, with the preload put first in
// LD_PRELOAD and UMOCKDEV_DIR set to the testbed's root.
std::vector<std::string> CommandEnvironment(char** environment, const std::string& testbedRoot);

// Starts command (looked up in PATH) with environment; with nullStdin its
// standard input is /dev/null. The process id, or -1 with *error set.
pid_t StartCommand(const std::vector<std::string>& command,
                   const std::vector<std::string>& environment, bool nullStdin, std::string* error);

// The exit status the emulator hands on for a waitpid status: the exit code,
// or 128 + N for death by signal N.
int ExitStatusOf(int waitStatus);

}  // namespace pushscan::emulator
