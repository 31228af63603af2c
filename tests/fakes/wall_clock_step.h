// A wall clock that a test can step: the process's gettimeofday, clock_gettime(CLOCK_REALTIME) and time.
//
// Linking the object library pushscan_wall_clock_step puts these functions in
// the executable in place of the C library's, for the executable and for
// every module it loads (it exports them). The monotonic clocks are untouched.
#pragma once

#include <cstdint>

namespace pushscan::fake {

// From now on the wall clock reads `seconds` away from the true time
// (negative: back); 0 puts it right again.
void SetWallClockOffset(std::int64_t seconds);

}  // namespace pushscan::fake
