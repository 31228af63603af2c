// Running the command under test beneath the umockdev preload, and ending it.
#include "emulator/src/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <fstream>

namespace pushscan::emulator {

// Scans the memory map afresh on each call, so the answer follows the present state. If the map
// cannot be opened, no line is read and the answer is false.
bool PreloadIsLoaded() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find("libumockdev-preload") != std::string::npos) return true;
  }
  return false;
}

std::vector<std::string> CommandEnvironment(char** environment, const std::string& testbedRoot) {
  std::vector<std::string> result;
  std::string preload = kPreloadLibrary;
  for (char** entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    std::string text = *entry;
    // An inherited value must go: the entry pushed at the end has to be the only one, as getenv
    // returns the first match.
    if (text.rfind("UMOCKDEV_DIR=", 0) == 0) continue;
    if (text.rfind("LD_PRELOAD=", 0) == 0) {
      // An inherited LD_PRELOAD=a.so ends up as libumockdev-preload.so.0:a.so; an empty one adds
      // no stray colon.
      std::string others = text.substr(std::strlen("LD_PRELOAD="));
      if (!others.empty()) preload += ":" + others;
      continue;
    }
    result.push_back(std::move(text));
  }
  result.push_back("LD_PRELOAD=" + preload);
  result.push_back("UMOCKDEV_DIR=" + testbedRoot);
  return result;
}

// command must hold at least the program name. The pointer arrays borrow the strings of both
// vectors, which therefore have to stay unchanged until the spawn returns.
pid_t StartCommand(const std::vector<std::string>& command,
                   const std::vector<std::string>& environment, bool nullStdin,
                   std::string* error) {
  std::vector<char*> argv;
  for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // This opens descriptor 0 in the child only, so an interactive emulator keeps its own standard
  // input for button presses.
  if (nullStdin) posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  int result = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number itself, so strerror takes result and not errno.
  if (result != 0) {
    *error = "cannot run " + command[0] + ": " + std::strerror(result);
    return -1;
  }
  return pid;
}

// A command that ends with exit(3) gives 3; one killed by SIGTERM (15) gives 143, as in a shell.
int ExitStatusOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return 1;
}

}  // namespace pushscan::emulator
