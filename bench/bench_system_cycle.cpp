// Benchmarks of the worker's own work per press and per device request, over the fake USB backend.
//
// The plug-in's harness copy (no wait before a press counts, no quiet period)
// runs on the fake device; each iteration queues the packets and waits for
// the host callback. What is timed is the worker's path without a kernel or
// libusb: the read's wake-up, the attachment check, the event file in /tmp
// and the callback, and with the request also the ModeShift exchange and the
// clock packet.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/measure/press_cycles.h"

namespace {

using pushscan::measure::PressCycles;

void RunCycles(benchmark::State& state, bool withRequest) {
  PressCycles cycles;
  std::string error;
  if (!cycles.Start(&error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) {
    if (!cycles.RunCycle(withRequest)) {
      state.SkipWithError("a press was dropped");
      break;
    }
  }
  if (!cycles.Stop()) state.SkipWithError("an interface object was left behind");
}

void BM_PressToCallback(benchmark::State& state) { RunCycles(state, false); }
BENCHMARK(BM_PressToCallback)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_RequestThenPress(benchmark::State& state) { RunCycles(state, true); }
BENCHMARK(BM_RequestThenPress)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
