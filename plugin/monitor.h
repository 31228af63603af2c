// The button monitor's inner operations: the worker thread, its wait and its clean-up.
//
// Start and Stop (plugin/plugin.h) are the way in; these are declared for the
// plug-in's own files and its tests.
#pragma once

#include <cstdint>
#include <ctime>

#include "plugin/monitor_context.h"

namespace pushscan {

inline constexpr std::uint32_t kStatusBufferLength = 256;

// The worker's timing: a press counts from eventWindowSeconds into a wait,
// and a notification is followed by quietSleeps sleeps of quietPause.
struct MonitorTiming {
  double eventWindowSeconds;
  int quietSleeps;
  timespec quietPause;
};
// One second, and 50 sleeps of 100 ms; defined once in every build of the
// worker (the benchmarks' harness links a copy of its own instead).
extern const MonitorTiming kMonitorTiming;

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

// The context in the slot, or null. Defined only in the tests' build of the
// plug-in (pushscan_plugin), never in the module: read it only while the
// worker is known to be blocked, or gone.
MonitorContext* CurrentMonitorContext();

}  // namespace pushscan
