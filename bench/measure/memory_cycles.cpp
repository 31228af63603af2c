// measure_memory_cycles: the process's memory over many press-and-exchange cycles at full speed.
//
// usage: measure_memory_cycles [CYCLES [EVERY]]   (default 100000, no EVERY)
// Prints one line per checkpoint (1,000 cycles as the warmed-up baseline, then
// 10,000, 50,000, every EVERY cycles if given, and the last): resident size and malloc'd bytes. Exit 1 when
// a callback came without its exchange or left its event file, an object was
// left behind, or more than one press in a thousand (at least ten) was
// dropped (a press is dropped when another writer made the event file of that
// second first; /tmp is shared with other tests).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/measure/press_cycles.h"
#include "bench/measure/proc_status.h"

namespace {

using pushscan::measure::CycleCounts;
using pushscan::measure::PressCycles;

std::vector<long> Checkpoints(long cycles, long every) {
  std::vector<long> points;
  for (long at : {1000L, 10000L, 50000L}) {
    if (at < cycles) points.push_back(at);
  }
  for (long at = every; every > 0 && at < cycles; at += every) points.push_back(at);
  points.push_back(cycles);
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  return points;
}

void PrintCheckpoint(long cycles, double seconds) {
  std::printf("memory cycles=%ld rss_kib=%ld malloc_bytes=%ld seconds=%.1f\n", cycles,
              pushscan::measure::ResidentKib(), pushscan::measure::MallocBytes(), seconds);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const long cycles = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100000;
  const long every = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 0;
  if (cycles <= 0 || every < 0) {
    std::fprintf(stderr,
                 "measure_memory_cycles: CYCLES must be a positive number, EVERY 0 or more\n");
    return 2;
  }
  PressCycles harness;
  std::string error;
  if (!harness.Start(&error)) {
    std::fprintf(stderr, "measure_memory_cycles: %s\n", error.c_str());
    return 1;
  }
  const auto begin = std::chrono::steady_clock::now();
  const std::vector<long> points = Checkpoints(cycles, every);
  std::size_t next = 0;
  for (long done = 1; done <= cycles; ++done) {
    harness.RunCycle();
    if (done != points[next]) continue;
    harness.WaitUntilWaiting();
    PrintCheckpoint(
        done, std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    ++next;
  }
  const bool released = harness.Stop();
  const CycleCounts counts = harness.Counts();
  std::printf("memory callbacks=%ld exchanges=%ld files_removed=%ld timeouts=%ld released=%s\n",
              counts.callbacks, counts.exchangesSeen, counts.filesRemoved, counts.timeouts,
              released ? "yes" : "no");
  const long droppedAllowed = std::max(10L, cycles / 1000);
  const bool whole = released && counts.exchangesSeen == counts.callbacks &&
                     counts.filesRemoved == counts.callbacks && counts.timeouts <= droppedAllowed;
  return whole ? 0 : 1;
}
