// The command a profile runs once its scan is saved: /bin/sh -c with the saved files in its environment.
#include "host/scan_command/profile_command.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/cli/shell_spawn.h"
#include "host/device/device_variables.h"

extern char** environ;

namespace pushscan::cli {
namespace {

// This process's environment with the saved files' variables in place of any of the same name.
std::vector<std::string> CommandEnvironment(const std::vector<std::string>& files) {
  std::string all;
  for (const std::string& file : files) all += (all.empty() ? "" : "\n") + file;
  std::vector<std::string> environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    environment.emplace_back(*entry);
  return WithVariables(std::move(environment),
                       {"PUSHSCAN_FILE=" + (files.empty() ? std::string() : files.front()),
                        "PUSHSCAN_FILES=" + all});
}

std::string Ended(int status) {
  if (WIFEXITED(status))
    return WEXITSTATUS(status) == 0 ? ""
                                    : "ended with status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return std::string("was ended by ") + strsignal(WTERMSIG(status));
  return "ended abnormally";
}

}  // namespace

std::string RunAfterScan(const std::string& command, const std::vector<std::string>& files) {
  std::vector<std::string> environment = CommandEnvironment(files);
  pid_t pid = -1;
  const int started = SpawnShell(command, environment, /*ownGroup=*/false, &pid);
  if (started != 0) return std::string("could not start: ") + std::strerror(started);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::string("could not be waited for: ") + std::strerror(errno);
  }
  return Ended(status);
}

}  // namespace pushscan::cli
