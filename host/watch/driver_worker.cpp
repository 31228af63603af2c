// pushscan watch's driver: the plug-in's worker watched through its device node, with no idle timer.
#include <iterator>

#include "host/device/interfaces.h"
#include "host/watch/driver.h"

namespace pushscan::cli {

void WatchDriver::WatchWorker(const std::vector<TaskId>& before) {
  worker_ = FindWorker(before, ListTasks());
  workerRecheck_ = std::size(kWorkerRecheckMs);
  nextWorkerCheck_.reset();
  // The worker's clean-up closes the node; without a watch on it, look once a second.
  if (worker_ && !node_.Arm(location_)) nextWorkerCheck_ = NowMillis() + kWorkerCheckMs;
}

void WatchDriver::OnNodeActivity() {
  const NodeActivity activity = node_.Drain();
  if (!activity.closed || !pluginRunning_ || !worker_) return;
  workerRecheck_ = 0;
  CheckWorker();
}

void WatchDriver::CheckWorker() {
  if (TaskAlive(*worker_)) {
    if (node_.Fd() < 0) {
      nextWorkerCheck_ = NowMillis() + kWorkerCheckMs;
    } else if (workerRecheck_ < std::size(kWorkerRecheckMs)) {
      nextWorkerCheck_ = NowMillis() + kWorkerRecheckMs[workerRecheck_++];
    } else {
      nextWorkerCheck_.reset();
    }
    return;
  }
  worker_.reset();
  nextWorkerCheck_.reset();
  std::vector<MakerInterface> interfaces;
  bool attached = false;
  if (CollectMakerInterfaces(&interfaces) == kUsbOk) {
    for (std::int32_t location : SupportedLocations(interfaces)) attached |= location == location_;
  }
  Feed(WorkerEndedEvent{attached});
}

}  // namespace pushscan::cli
