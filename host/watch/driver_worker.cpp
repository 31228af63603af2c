// pushscan watch's driver: the device node watched: the worker looked at when it closes, other openers seen.
#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "host/device/holder.h"
#include "host/device/interfaces.h"
#include "host/watch/driver.h"

namespace pushscan::cli {
namespace {

// Another pushscan (doctor, list, a probe) opens the node to look, not to
// scan: only other programs' holders count.
std::vector<DeviceHolder> OtherPrograms(std::vector<DeviceHolder> holders) {
  struct stat self {};
  if (stat("/proc/self/exe", &self) != 0) return holders;
  holders.erase(std::remove_if(holders.begin(), holders.end(),
                               [&](const DeviceHolder& holder) {
                                 struct stat exe {};
                                 const std::string path =
                                     "/proc/" + std::to_string(holder.pid) + "/exe";
                                 return stat(path.c_str(), &exe) == 0 &&
                                        exe.st_dev == self.st_dev && exe.st_ino == self.st_ino;
                               }),
                holders.end());
  return holders;
}

}  // namespace

void WatchDriver::WatchWorker(const std::vector<TaskId>& before) {
  worker_ = FindWorker(before, ListTasks());
  workerRecheck_ = std::size(kWorkerRecheckMs);
  nextWorkerCheck_.reset();
  // The worker's clean-up closes the node; without a watch on it, look once a second.
  const bool armed = node_.Arm(location_);
  if (worker_ && !armed) nextWorkerCheck_ = NowMillis() + kWorkerCheckMs;
}

void WatchDriver::OnNodeActivity() {
  const NodeActivity activity = node_.Drain();
  const bool handedOver = !pluginRunning_ && state_.nodeHolder > 0;
  if (activity.opened && (pluginRunning_ || handedOver)) {
    // Watch's own opens raise the same event: only another holder counts.
    const std::vector<DeviceHolder> holders = OtherPrograms(FindDeviceHolders(node_.Path()));
    if (!holders.empty()) Feed(NodeOpenedEvent{holders.front().pid, holders.front().name});
  }
  if (!activity.closed) return;
  if (handedOver && OtherPrograms(FindDeviceHolders(node_.Path())).empty()) Feed(NodeFreeEvent{});
  if (ended_ || !pluginRunning_ || !worker_) return;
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
