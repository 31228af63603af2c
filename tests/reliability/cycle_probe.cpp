// cycle_probe: a small host that starts and stops the plug-in module over and over, counting what it holds.
//
// cycle_probe MODULE LOCATION CYCLES
//
// Loads MODULE with dlopen, then runs CYCLES rounds of Start (watching the
// device at LOCATION, hex or decimal) and Stop, with a short, varying pause in
// between so that Stop meets the worker in every state. After the warm-up (the
// first tenth of the rounds: libusb, udev and the allocator's per-thread caches
// settle there) and after the last round it samples the process's threads, open
// descriptors, resident size and malloc'd bytes. Prints one JSON object on
// stdout; exit 0 when every Start and Stop returned 0, 1 otherwise, 2 for bad
// arguments.
#include <dlfcn.h>
#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "plugin/plugin.h"
#include "tests/support/proc_counts.h"

namespace {

struct Sample {
  long threads = 0;
  long descriptors = 0;
  long residentKb = 0;
  long heapBytes = 0;  // bytes malloc has handed out and not had back
};

std::atomic<long> gCallbacks{0};

extern "C" void OnEvent(std::uint32_t, std::int32_t*, void*) { gCallbacks.fetch_add(1); }

Sample TakeSample() {
  Sample sample;
  // Stop has joined the worker: it is marked as exiting, so it is not counted
  // even while /proc still lists it.
  sample.threads = pushscan::testsupport::LiveThreadCount();
  sample.descriptors = pushscan::testsupport::OpenFileCount();
  sample.residentKb = pushscan::testsupport::StatusKib("VmRSS");
  sample.heapBytes = static_cast<long>(mallinfo2().uordblks);
  return sample;
}

// Pauses of 0 to about 3 ms: Stop lands before the worker's first read, in
// it, or in an exchange with the emulated device.
void Pause(unsigned round) {
  const long micros = static_cast<long>((round * 7919u) % 3000u);
  if (round % 5 == 0 || micros == 0) return;
  const timespec pause{0, micros * 1000};
  nanosleep(&pause, nullptr);
}

bool ParseArguments(int argc, char** argv, std::int32_t* location, long* cycles) {
  if (argc != 4) return false;
  errno = 0;
  char* end = nullptr;
  const unsigned long value = std::strtoul(argv[2], &end, 0);
  if (errno != 0 || *end != '\0' || value > UINT32_MAX) return false;
  *location = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  *cycles = std::strtol(argv[3], &end, 10);
  return *end == '\0' && *cycles >= 1;
}

void PrintSample(const char* name, const Sample& s) {
  std::printf("\"%s\":{\"threads\":%ld,\"fds\":%ld,\"rssKb\":%ld,\"heapBytes\":%ld},", name,
              s.threads, s.descriptors, s.residentKb, s.heapBytes);
}

struct EntryPoints {
  decltype(&TWAINButtonPluginStart) start = nullptr;
  decltype(&TWAINButtonPluginStop) stop = nullptr;
};

// The module's two entry points, or false with a message on stderr.
bool LoadModule(const char* path, void** module, EntryPoints* entry) {
  *module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (*module == nullptr) {
    std::fprintf(stderr, "cycle_probe: %s\n", dlerror());
    return false;
  }
  entry->start =
      reinterpret_cast<decltype(&TWAINButtonPluginStart)>(dlsym(*module, "TWAINButtonPluginStart"));
  entry->stop =
      reinterpret_cast<decltype(&TWAINButtonPluginStop)>(dlsym(*module, "TWAINButtonPluginStop"));
  if (entry->start != nullptr && entry->stop != nullptr) return true;
  std::fprintf(stderr, "cycle_probe: the module lacks an entry point\n");
  return false;
}

// Runs the rounds and prints the report; the number of failed calls.
long RunCycles(const EntryPoints& entry, std::int32_t location, long cycles) {
  const long warmup = cycles >= 10 ? cycles / 10 : 1;
  Sample before;
  std::vector<double> stopMs;
  stopMs.reserve(
      static_cast<std::size_t>(cycles));  // before the first sample, so it is not counted as growth
  long failures = 0;
  for (long round = 0; round < cycles; ++round) {
    if (entry.start(&location, nullptr, nullptr, OnEvent) != 0) ++failures;
    Pause(static_cast<unsigned>(round));
    const auto began = std::chrono::steady_clock::now();
    if (entry.stop() != 0) ++failures;
    stopMs.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began)
            .count());
    if (round == warmup - 1) before = TakeSample();
  }
  const Sample after = TakeSample();
  std::sort(stopMs.begin(), stopMs.end());
  std::printf("{\"cycles\":%ld,\"warmup\":%ld,\"failures\":%ld,\"callbacks\":%ld,", cycles, warmup,
              failures, gCallbacks.load());
  PrintSample("before", before);
  PrintSample("after", after);
  std::printf("\"stopMedianMs\":%.3f,\"stopMaxMs\":%.3f}\n", stopMs[stopMs.size() / 2],
              stopMs.back());
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  std::int32_t location = 0;
  long cycles = 0;
  if (!ParseArguments(argc, argv, &location, &cycles)) {
    std::fprintf(stderr, "usage: cycle_probe MODULE LOCATION CYCLES\n");
    return 2;
  }
  void* module = nullptr;
  EntryPoints entry;
  if (!LoadModule(argv[1], &module, &entry)) return 1;
  const long failures = RunCycles(entry, location, cycles);
  dlclose(module);
  return failures == 0 ? 0 : 1;
}
