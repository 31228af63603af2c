// Benchmarks of the worker's own work per press and per device request, over the fake USB backend.
//
// The plug-in's harness copy (no wait before a press counts, no quiet period)
// runs on the fake device; each iteration queues the packets and waits for
// the host callback. What is timed is the worker's path without a kernel or
// libusb: the read's wake-up, the attachment check, the event file in /tmp
// and the callback, and with the request also the ModeShift exchange and the
// clock packet. Both threads' wake-ups count, the benchmark's and the worker's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "bench/measure/press_cycles.h"

namespace {

using pushscan::measure::PressCycles;

// A press is dropped when another process made the event file of that second
// first (/tmp is shared); such a cycle is run again and only the one that
// reached the callback is timed.
constexpr int kAttempts = 5;

void RunCycles(benchmark::State& state, bool withRequest) {
  PressCycles cycles;
  std::string error;
  if (!cycles.Start(&error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) {
    bool reached = false;
    for (int attempt = 0; attempt < kAttempts && !reached; ++attempt) {
      const auto begin = std::chrono::steady_clock::now();
      reached = cycles.RunCycle(withRequest);
      state.SetIterationTime(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    }
    if (!reached) {
      state.SkipWithError("presses were dropped again and again");
      break;
    }
  }
  if (!cycles.Stop()) state.SkipWithError("an interface object was left behind");
  // The callback's own work (removing the event file, emptying the fake) is
  // the harness's, not the worker's: shown apart, per iteration.
  const pushscan::measure::CycleCounts counts = cycles.Counts();
  if (counts.callbacks > 0) {
    state.counters["callback_us"] =
        counts.callbackSeconds * 1e6 / static_cast<double>(counts.callbacks);
  }
}

void BM_PressToCallback(benchmark::State& state) { RunCycles(state, false); }
BENCHMARK(BM_PressToCallback)->Unit(benchmark::kMicrosecond)->UseManualTime();

void BM_RequestThenPress(benchmark::State& state) { RunCycles(state, true); }
BENCHMARK(BM_RequestThenPress)->Unit(benchmark::kMicrosecond)->UseManualTime();

}  // namespace
