// measure_monotonic_stamp: prints "action: at monotonic SECONDS" (CLOCK_MONOTONIC), as the first and last thing it does.
#include <cstdio>
#include <ctime>

int main() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  std::printf("action: at monotonic %lld.%09ld\n", static_cast<long long>(now.tv_sec), now.tv_nsec);
  return 0;
}
