// The button monitor's inner operations: the worker thread, its wait and its clean-up.
//
// Start and Stop (plugin/plugin.h) are the way in; these are declared for the
// plug-in's own files and its tests.
#pragma once

#include <cstdint>

#include "plugin/monitor_context.h"

namespace pushscan {

inline constexpr std::uint32_t kStatusBufferLength = 256;

// The worker's timing: a press counts from one second into a wait, and a
// notification is followed by 50 sleeps of 100 ms.
#ifdef PUSHSCAN_HARNESS_TIMING
// Only the measuring harness's own copy of the worker (pushscan_plugin_harness,
// built for the benchmarks) shortens them, to drive many presses a second.
inline constexpr double kEventWindowSeconds = PUSHSCAN_HARNESS_EVENT_WINDOW_SECONDS;
inline constexpr int kQuietSleeps = PUSHSCAN_HARNESS_QUIET_SLEEPS;
inline constexpr long kQuietSleepNanoseconds = PUSHSCAN_HARNESS_QUIET_SLEEP_NANOSECONDS;
#else
inline constexpr double kEventWindowSeconds = 1.0;
inline constexpr int kQuietSleeps = 50;
inline constexpr long kQuietSleepNanoseconds = 100'000'000;
static_assert(kEventWindowSeconds == 1.0 && kQuietSleeps == 50 &&
                  kQuietSleepNanoseconds == 100'000'000,
              "the module and the tests' library keep the one-second window and the 5 s quiet period");
#endif

// The worker's body; the argument is not used (it works on the slot).
void* MonitorThreadMain(void* unused);

// Waits for a press at least one second into the wait, serving the device's
// requests meanwhile: the press's nonzero byte 4, or -1 when a read fails.
std::int32_t WaitForButtonEvent();

// One read of the interrupt-in pipe: the read's status, 0 for success;
// *size is the capacity in and the bytes received out.
std::int32_t ReadStatusPacket(MonitorContext* context, std::uint8_t* buffer, std::uint32_t* size);

// The worker's clean-up handler: releases the interface and frees the context
// in the slot, if any. The argument is not used.
void MonitorCleanup(void* unused);

// The context in the slot, or null (for tests: read it only while the worker
// is known to be blocked, or gone).
MonitorContext* CurrentMonitorContext();

}  // namespace pushscan
