// Placeholder: this subcommand is not built yet.
#include <cstdio>

#include "host/commands.h"

namespace pushscan::cli {

int RunList(int, char** argv) {
  std::fprintf(stderr, "pushscan %s: not available yet\n", argv[0]);
  return kExitUsage;
}

}  // namespace pushscan::cli
