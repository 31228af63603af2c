// pushscan watch's one way to stderr: every message for people goes through SayWatch.
#include "host/watch/sink.h"

#include <cstdio>

namespace pushscan::cli {

void SayWatch(const std::string& text) {
  // One write per line: lines of the action, which shares stderr, do not cut into it.
  const std::string line = kWatchPrefix + text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace pushscan::cli
