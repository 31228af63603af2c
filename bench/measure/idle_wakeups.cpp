// measure_idle_wakeups: how often the worker thread wakes while it waits for a status packet.
//
// usage: measure_idle_wakeups [SECONDS]   (default 10)
// The real plug-in (product timing) runs over the fake USB backend, whose
// waiting ReadPipe blocks on a condition variable like a kernel read. Once
// the worker waits, its voluntary and involuntary context switches and CPU
// time are read from /proc before and after SECONDS. Beside it, over the same
// span, a thread that polls every 500 ms shows what the method sees of a
// polling daemon (2 wake-ups a second).
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "bench/measure/proc_status.h"
#include "plugin/plugin.h"
#include "tests/fakes/fake_usb.h"

namespace {

using pushscan::fake::FakeUsb;
using pushscan::measure::ReadThreadSwitches;
using pushscan::measure::ThreadSwitches;

constexpr std::int32_t kLocation = 0x0F600000;  // bus 15, port 6

pid_t CurrentTid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// The one thread besides this one: the worker.
pid_t WorkerTid() {
  const pid_t self = CurrentTid();
  for (pid_t tid : pushscan::measure::ThreadIds()) {
    if (tid != self) return tid;
  }
  return -1;
}

void Report(const char* who, const ThreadSwitches& before, const ThreadSwitches& after,
            double seconds) {
  const long voluntary = after.voluntary - before.voluntary;
  const long involuntary = after.involuntary - before.involuntary;
  const double cpuMs = static_cast<double>(after.cpuTicks - before.cpuTicks) * 1000.0 /
                       static_cast<double>(sysconf(_SC_CLK_TCK));
  std::printf(
      "idle thread=%s seconds=%.1f voluntary=%ld involuntary=%ld wakeups_per_s=%.2f cpu_ms=%.0f\n",
      who, seconds, voluntary, involuntary, static_cast<double>(voluntary + involuntary) / seconds,
      cpuMs);
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::strtod(argv[1], nullptr) : 10.0;
  if (!(seconds > 0)) {
    std::fprintf(stderr, "measure_idle_wakeups: SECONDS must be above 0\n");
    return 2;
  }
  FakeUsb& usb = FakeUsb::Instance();
  usb.Reset();
  usb.AddService(pushscan::fake::SupportedService(kLocation));
  std::int32_t location = kLocation;
  if (TWAINButtonPluginStart(&location, nullptr, nullptr, nullptr) != 0 ||
      !usb.WaitForWaitingRead(pushscan::kUsbTransferInterrupt, std::chrono::seconds(3))) {
    std::fprintf(stderr, "measure_idle_wakeups: the worker did not start waiting\n");
    return 1;
  }
  const pid_t worker = WorkerTid();
  std::atomic<pid_t> pollerTid{-1};
  std::atomic<bool> stop{false};
  std::thread poller([&] {
    pollerTid = CurrentTid();
    while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(500));
  });
  while (pollerTid < 0) std::this_thread::yield();
  const ThreadSwitches workerBefore = ReadThreadSwitches(worker);
  const ThreadSwitches pollerBefore = ReadThreadSwitches(pollerTid);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const ThreadSwitches workerAfter = ReadThreadSwitches(worker);
  const ThreadSwitches pollerAfter = ReadThreadSwitches(pollerTid);
  stop = true;
  poller.join();
  const bool stillWaiting = usb.CallsOf(pushscan::fake::FakeOp::kReadPipe).empty();
  TWAINButtonPluginStop();
  Report("worker", workerBefore, workerAfter, seconds);
  Report("poller-500ms", pollerBefore, pollerAfter, seconds);
  // A read that returned while we measured would be a wake-up we did not cause.
  if (!stillWaiting || worker < 0 || workerAfter.voluntary < 0) {
    std::fprintf(stderr, "measure_idle_wakeups: the worker did not wait the whole time\n");
    return 1;
  }
  return 0;
}
