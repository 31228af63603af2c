// The folder of the running executable, read from /proc/self/exe.
#include "host/cli/program_dir.h"

#include <limits.h>
#include <unistd.h>

namespace pushscan::cli {

std::string ExecutableDirectory() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  std::string text(path, static_cast<std::size_t>(n));
  std::size_t slash = text.rfind('/');
  return slash == std::string::npos ? "" : text.substr(0, slash);
}

}  // namespace pushscan::cli
