// The steppable wall clock: the C library's wall-clock functions, shifted by the test's offset.
#include "tests/fakes/wall_clock_step.h"

#include <sys/syscall.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

namespace pushscan::fake {
namespace {

std::atomic<std::int64_t> gOffset{0};

bool IsWallClock(clockid_t clock) {
  return clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE || clock == CLOCK_TAI;
}

// The kernel's answer, without the C library (whose own entry point this file replaces).
int RealClock(clockid_t clock, timespec* now) {
  return static_cast<int>(syscall(SYS_clock_gettime, clock, now));
}

}  // namespace

void SetWallClockOffset(std::int64_t seconds) { gOffset.store(seconds); }

}  // namespace pushscan::fake

extern "C" int clock_gettime(clockid_t clock, timespec* now) noexcept {
  const int rc = pushscan::fake::RealClock(clock, now);
  if (rc == 0 && pushscan::fake::IsWallClock(clock)) now->tv_sec += pushscan::fake::gOffset.load();
  return rc;
}

extern "C" int gettimeofday(timeval* __restrict now, void* __restrict /*zone*/) noexcept {
  timespec wall{};
  const int rc = clock_gettime(CLOCK_REALTIME, &wall);
  if (rc == 0) {
    now->tv_sec = wall.tv_sec;
    now->tv_usec = wall.tv_nsec / 1000;
  }
  return rc;
}

extern "C" time_t time(time_t* out) noexcept {
  timespec wall{};
  if (clock_gettime(CLOCK_REALTIME, &wall) != 0) return static_cast<time_t>(-1);
  if (out != nullptr) *out = wall.tv_sec;
  return wall.tv_sec;
}
