// pushscan watch's tidying of /tmp: its user's event files older than a day are removed.
#pragma once

#include <ctime>

namespace pushscan::cli {

// Removes this user's event files last changed a day or more before now from /tmp:
// at the first call, then at most once an hour (presses are what add files).
// A directory that cannot be read is left to the press that needs it to say so.
void SweepOldEventFiles(std::time_t now);

}  // namespace pushscan::cli
