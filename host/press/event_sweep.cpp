// pushscan watch's tidying of /tmp: its user's event files older than a day are removed.
#include "host/press/event_sweep.h"

#include "eventfile/event_tools.h"
#include "eventfile/eventfile.h"

namespace pushscan::cli {

void SweepOldEventFiles(std::time_t now) {
  constexpr std::time_t kInterval = 60 * 60;
  static std::time_t last = 0;  // the watch loop's thread is the only caller
  if (last != 0 && now >= last && now - last < kInterval) return;
  last = now;
  RemoveOldEventFiles(kEventDirectory, now, kEventKeepSeconds);
}

}  // namespace pushscan::cli
