// measure_press_probe: a minimal host that loads the real module and stamps each callback.
//
// usage: measure_press_probe MODULE LOCATION
// Loads MODULE with dlopen, starts it on LOCATION (hex like 0x01300000, or
// decimal), prints "probe: watching" and then, for each callback, one line
//   callback MONOTONIC REALTIME
// with both clocks in seconds (CLOCK_MONOTONIC is the one the emulator's
// --timestamps lines use). SIGINT or SIGTERM stops the module and ends it.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "plugin/plugin.h"

namespace {

// The time is taken first; the line is written without stdio (the callback
// runs on the plug-in's worker while the main thread may be in stdio).
void OnScan(std::uint32_t, std::int32_t*, void*) {
  timespec monotonic{};
  timespec realtime{};
  clock_gettime(CLOCK_MONOTONIC, &monotonic);
  clock_gettime(CLOCK_REALTIME, &realtime);
  char line[96];
  const int length = std::snprintf(line, sizeof line, "callback %lld.%09ld %lld.%09ld\n",
                                   static_cast<long long>(monotonic.tv_sec), monotonic.tv_nsec,
                                   static_cast<long long>(realtime.tv_sec), realtime.tv_nsec);
  if (length > 0 && write(STDOUT_FILENO, line, static_cast<std::size_t>(length)) < 0) std::abort();
}

bool ParseLocation(const char* text, std::int32_t* location) {
  errno = 0;
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 0);
  if (errno != 0 || end == text || *end != '\0' || value > 0xFFFFFFFFul) return false;
  *location = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  static std::int32_t location = 0;
  if (argc != 3 || !ParseLocation(argv[2], &location)) {
    std::fprintf(stderr, "usage: measure_press_probe MODULE LOCATION\n");
    return 2;
  }
  void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  auto start = module != nullptr ? reinterpret_cast<decltype(&TWAINButtonPluginStart)>(
                                       dlsym(module, "TWAINButtonPluginStart"))
                                 : nullptr;
  auto stop = module != nullptr ? reinterpret_cast<decltype(&TWAINButtonPluginStop)>(
                                      dlsym(module, "TWAINButtonPluginStop"))
                                : nullptr;
  if (start == nullptr || stop == nullptr) {
    std::fprintf(stderr, "measure_press_probe: cannot load %s: %s\n", argv[1], dlerror());
    return 1;
  }
  // The worker inherits the blocked signals, so they reach sigwait below.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  if (start(&location, nullptr, nullptr, OnScan) != 0) {
    std::fprintf(stderr, "measure_press_probe: the module did not start on 0x%08x\n",
                 static_cast<unsigned>(location));
    return 1;
  }
  std::printf("probe: watching\n");
  std::fflush(stdout);
  int received = 0;
  sigwait(&signals, &received);
  stop();
  dlclose(module);
  return 0;
}
