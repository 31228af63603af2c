// Benchmarks: picking up an event file among 100,000 directory entries and in a busy one, parsing one.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <ftw.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "eventfile/event_parse.h"
#include "eventfile/event_tools.h"
#include "eventfile/eventfile.h"

namespace {

constexpr int kEntries = 100000;
const std::vector<std::string> kModels = {"KR6350"};
const std::time_t kNow = 1750000000;

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// A scratch directory of empty files, removed at exit: `others` names that are
// no event file's, and `stale` event-file names of an hour ago and older
// (measured against now).
class EntryDirectory {
 public:
  EntryDirectory(int others, int stale, std::time_t now) {
    const char* parent = std::getenv("TMPDIR");
    path_ = std::string(parent != nullptr ? parent : "/tmp") + "/pushscan-bench-XXXXXX";
    if (mkdtemp(path_.data()) == nullptr) std::abort();
    char name[64];
    for (int i = 0; i < others; ++i) {
      std::snprintf(name, sizeof name, "file-%06d.txt", i);
      Touch(name);
    }
    for (int i = 0; i < stale; ++i) {
      const std::time_t when = now - 3600 - i;
      std::tm local{};
      localtime_r(&when, &local);
      std::strftime(name, sizeof name, "BTNE.%Y%m%d%H%M%S.plist", &local);
      Touch(name);
    }
  }
  ~EntryDirectory() { nftw(path_.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS); }
  const char* path() const { return path_.c_str(); }

 private:
  void Touch(const char* name) const {
    close(open((path_ + "/" + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
  }
  std::string path_;
};

void BM_FindAmongOtherNames(benchmark::State& state) {
  static const EntryDirectory dir(kEntries, 0, kNow);
  pushscan::EventFileRecord record{};
  for (auto _ : state)
    benchmark::DoNotOptimize(pushscan::FindEventFileAt(dir.path(), kModels, &record, kNow));
}
BENCHMARK(BM_FindAmongOtherNames)->Unit(benchmark::kMillisecond);

// Every name passes the shape test and is converted to a time before it is found stale.
void BM_FindAmongStaleEventNames(benchmark::State& state) {
  static const EntryDirectory dir(0, kEntries, kNow);
  pushscan::EventFileRecord record{};
  for (auto _ : state)
    benchmark::DoNotOptimize(pushscan::FindEventFileAt(dir.path(), kModels, &record, kNow));
}
BENCHMARK(BM_FindAmongStaleEventNames)->Unit(benchmark::kMillisecond);

// The pick-up as the host calls it, on the real clock: a directory like a busy
// /tmp, 10,000 unrelated entries and 100 stale event files, none fresh.
void BM_FindEventFileInBusyDirectory(benchmark::State& state) {
  static const EntryDirectory dir(10000, 100, std::time(nullptr));
  pushscan::EventFileRecord record{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(pushscan::FindEventFileIn(dir.path(), kModels, &record));
  }
}
BENCHMARK(BM_FindEventFileInBusyDirectory)->Unit(benchmark::kMicrosecond);

std::string WrittenText() {
  char dir[] = "/tmp/pushscan-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr) std::abort();
  const std::uint8_t event[32] = {1, 2, 3, 4, 5};
  char path[pushscan::kEventPathLimit];
  if (pushscan::WriteEventFileAt(dir, "KR6350", -5, event, 32, kNow, path) != 0) std::abort();
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  unlink(path);
  rmdir(dir);
  return text;
}

void BM_ParseEventText(benchmark::State& state) {
  const std::string text = WrittenText();
  pushscan::EventFileRecord record{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(pushscan::ParseEventFile(
        reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), kModels, &record));
  }
}
BENCHMARK(BM_ParseEventText);

}  // namespace
