// What this process holds, read from /proc: live threads, open descriptors, status sizes.
#include "tests/support/proc_counts.h"

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace pushscan::testsupport {
namespace {

// The kernel's flag of a task that has begun to exit (PF_EXITING); it is set
// before the task wakes whoever joins it.
constexpr unsigned long kExitingFlag = 0x4;

// Whether the task's stat shows it alive. Field 9 (flags) is the 7th after
// the ")" that ends the command name, which may itself hold spaces.
bool TaskIsLive(const char* tid) {
  const std::string path = std::string("/proc/self/task/") + tid + "/stat";
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return false;  // reaped between the listing and here
  char line[1024];
  const std::size_t length = std::fread(line, 1, sizeof line - 1, file);
  std::fclose(file);
  line[length] = '\0';
  const char* end = std::strrchr(line, ')');
  unsigned long flags = 0;
  char state = 0;
  if (end == nullptr || std::sscanf(end + 1, " %c %*d %*d %*d %*d %*d %lu", &state, &flags) != 2)
    return false;
  return (flags & kExitingFlag) == 0;
}

template <typename Counts>
int CountEntries(const char* directory, Counts counts) {
  int count = 0;
  if (DIR* dir = opendir(directory)) {
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.' && counts(entry->d_name)) ++count;
    }
    closedir(dir);
  }
  return count;
}

}  // namespace

int LiveThreadCount() { return CountEntries("/proc/self/task", TaskIsLive); }

int OpenFileCount() {
  return CountEntries("/proc/self/fd", [](const char*) { return true; }) - 1;
}

long StatusKib(const char* field) {
  const std::size_t length = std::strlen(field);
  long kib = -1;
  if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, status) != nullptr) {
      if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
        kib = std::strtol(line + length + 1, nullptr, 10);
      }
    }
    std::fclose(status);
  }
  return kib;
}

bool WaitForLiveThreadCount(int threads, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (LiveThreadCount() != threads) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace pushscan::testsupport
