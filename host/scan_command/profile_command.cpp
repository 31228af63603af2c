// The command a profile runs once its scan is saved: /bin/sh -c with the saved files in its environment.
#include "host/scan_command/profile_command.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace pushscan::cli {
namespace {

// This process's environment with ours in place of any of the same name.
std::vector<std::string> CommandEnvironment(const std::vector<std::string>& files) {
  std::string all;
  for (const std::string& file : files) all += (all.empty() ? "" : "\n") + file;
  std::vector<std::string> environment;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "PUSHSCAN_FILE=", 14) != 0 &&
        std::strncmp(*entry, "PUSHSCAN_FILES=", 15) != 0)
      environment.emplace_back(*entry);
  }
  environment.push_back("PUSHSCAN_FILE=" + (files.empty() ? std::string() : files.front()));
  environment.push_back("PUSHSCAN_FILES=" + all);
  return environment;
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
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  char sh[] = "sh";
  char dashC[] = "-c";
  std::string text = command;
  char* argv[] = {sh, dashC, text.data(), nullptr};
  // It starts with no signal blocked and SIGPIPE at its default, whatever pushscan has.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  pid_t pid = -1;
  int started = posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (started != 0) return std::string("could not start: ") + std::strerror(started);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::string("could not be waited for: ") + std::strerror(errno);
  }
  return Ended(status);
}

}  // namespace pushscan::cli
