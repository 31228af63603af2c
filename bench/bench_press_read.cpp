// Benchmarks: a press's event file read among many stale event names, by the newest name and by its own name.
//
// PUSHSCAN_BENCH_STALE_NAMES sets how many stale names the directory holds
// (default 100,000). The peak-memory counter is the growth of the process's
// high-water mark during the runs: run one benchmark at a time
// (--benchmark_filter) to read it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "eventfile/event_exact.h"
#include "eventfile/event_tools.h"
#include "eventfile/eventfile.h"

namespace {

const std::vector<std::string> kModels = {"KR6350"};

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

long PeakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

int StaleNames() {
  const char* text = std::getenv("PUSHSCAN_BENCH_STALE_NAMES");
  return text != nullptr ? std::atoi(text) : 100000;
}

// A scratch directory with the press's file, written now, and empty files under
// the event names of every second from a day back and further.
class PressDirectory {
 public:
  PressDirectory() : now_(std::time(nullptr)) {
    const char* parent = std::getenv("TMPDIR");
    path_ = std::string(parent != nullptr ? parent : "/tmp") + "/pushscan-bench-XXXXXX";
    if (mkdtemp(path_.data()) == nullptr) std::abort();
    const std::vector<std::uint8_t> bytes(32, 1);
    if (pushscan::WriteEventFileAt(path_.c_str(), "KR6350", 7, bytes.data(), 32, now_, nullptr) !=
        0)
      std::abort();
    const int stale = StaleNames();
    for (int i = 0; i < stale; ++i) {
      std::string name;
      pushscan::EventFileName(now_ - 86400 - i, &name);
      close(open((path_ + "/" + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    }
  }
  ~PressDirectory() { nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }
  const char* path() const { return path_.c_str(); }
  std::time_t now() const { return now_; }

 private:
  std::time_t now_;
  std::string path_;
};

PressDirectory& Directory() {
  static PressDirectory directory;
  return directory;
}

void Report(benchmark::State& state, long peakBefore) {
  state.counters["stale_names"] = StaleNames();
  state.counters["peak_growth_kB"] = static_cast<double>(PeakKilobytes() - peakBefore);
}

// The former way: list the directory and take the newest fresh file.
void BM_PressReadByNewestName(benchmark::State& state) {
  const PressDirectory& dir = Directory();
  const long peak = PeakKilobytes();
  pushscan::EventFileRecord record{};
  for (auto _ : state) {
    if (pushscan::FindEventFileAt(dir.path(), kModels, &record, dir.now()) != 0)
      state.SkipWithError("not found");
  }
  Report(state, peak);
}

// The host's way now: open the one name the press's second gives.
void BM_PressReadByItsName(benchmark::State& state) {
  const PressDirectory& dir = Directory();
  const long peak = PeakKilobytes();
  pushscan::EventFileRecord record{};
  for (auto _ : state) {
    if (pushscan::ReadEventFileWrittenAt(dir.path(), dir.now(), geteuid(), kModels, &record,
                                         nullptr) != 0) {
      state.SkipWithError("not found");
    }
  }
  Report(state, peak);
}

BENCHMARK(BM_PressReadByItsName)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PressReadByNewestName)->Unit(benchmark::kMillisecond);

}  // namespace
