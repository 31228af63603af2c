// Processor clock, the monotonic clock and the runtime value query.
#include <ctime>

#include "runtime/files.h"

namespace pushscan {

// Reads processor and monotonic time and answers a one-selector query; the assertion keeps
// ClockTicksPerSecond true for the raw std::clock ticks from ReadProcessorClock.
static_assert(CLOCKS_PER_SEC == 1000000, "the processor clock counts microseconds");

std::int64_t ClockTicksPerSecond() { return 1000000; }

std::int64_t ReadProcessorClock() { return static_cast<std::int64_t>(std::clock()); }

double MonotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

int QueryRuntimeValue(int selector, int* value) {
  if (value == nullptr) return kErrParam;
  *value = 0;
  // Any selector but 1 fails with *value already zeroed, so the caller's old value is lost.
  if (selector != 1) return kErrParam;
  *value = 3;
  return 0;
}

}  // namespace pushscan
