// The --exec action of pushscan watch: started through /bin/sh -c without waiting, reaped later.
#include "host/watch_action.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>

namespace pushscan::cli {

pid_t StartAction(const std::string& command, const std::vector<std::string>& environment, std::string* error) {
  std::vector<char*> envp;
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  char sh[] = "sh";
  char dashC[] = "-c";
  char* argv[] = {sh, dashC, const_cast<char*>(command.c_str()), nullptr};
  // The action starts with no signal blocked, whatever this thread blocks.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  int result = posix_spawn(&pid, "/bin/sh", nullptr, &attributes, argv, envp.data());
  posix_spawnattr_destroy(&attributes);
  if (result != 0) {
    *error = std::string("cannot start the action: ") + std::strerror(result);
    return -1;
  }
  return pid;
}

void ReapActions() {
  int status = 0;
  pid_t pid;
  while ((pid = waitpid(-1, &status, WNOHANG)) > 0) {
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "pushscan: the action (process %d) exited with status %d\n", static_cast<int>(pid),
                   WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
      std::fprintf(stderr, "pushscan: the action (process %d) ended by signal %d\n", static_cast<int>(pid),
                   WTERMSIG(status));
    }
  }
}

}  // namespace pushscan::cli
