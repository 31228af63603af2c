// pushscan watch: starting and stopping the plug-in, following its worker, and saying why watching fails.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "host/device/interfaces.h"
#include "host/device/start_diagnosis.h"
#include "host/watch/watcher.h"
#include "pushscan_config.h"

namespace pushscan::cli {
namespace {

constexpr double kWorkerCheckSeconds = 1;

std::vector<std::int32_t> AttachedLocations() {
  std::vector<MakerInterface> interfaces;
  if (CollectMakerInterfaces(&interfaces) != kUsbOk) return {};
  return SupportedLocations(interfaces);
}

}  // namespace

bool Watcher::StartPlugin() {
  std::vector<TaskId> before = ListTasks();
  std::int32_t result = -1;
  // The worker thread Start creates must never take the host's signals.
  WithSignalsBlocked(
      [&] { result = plugin_.start(&location_, PluginCookie(), nullptr, PluginCallback()); });
  watching_ = result == 0;
  everWatched_ = everWatched_ || watching_;
  worker_.reset();
  if (watching_) {
    worker_ = FindWorker(before, ListTasks());
    watchingSince_ = MonotonicSeconds();
    nextWorkerCheck_ = watchingSince_ + kWorkerCheckSeconds;
  }
  return watching_;
}

void Watcher::StopPlugin() {
  if (!watching_) return;
  plugin_.stop();
  watching_ = false;
  worker_.reset();
}

void Watcher::StartHotplug() {
  std::int32_t result = kHotplugFailed;
  WithSignalsBlocked([&] {
    result = StartHotplugWatch(kVendorId, kHotplugAnyProduct, PostHotplugEvent, nullptr, &hotplug_);
  });
  if (result == kHotplugUnsupported) {
    std::fprintf(stderr,
                 "pushscan: note: this system gives no hot-plug events; after an unplug, restart "
                 "pushscan\n");
  } else if (result != kHotplugOk) {
    std::fprintf(
        stderr,
        "pushscan: note: hot-plug events cannot be followed; after an unplug, restart pushscan\n");
  }
}

bool Watcher::TakeDevice(bool retry) {
  if (StartPlugin()) {
    // The back-off goes on: a worker that ends again soon waits longer.
    lastFailure_.clear();
    retryAt_ = 0;
    return true;
  }
  if (retry) ScheduleRetry();
  Say(StartFailure() + (retry ? "; trying again" : ""));
  return false;
}

void Watcher::ScheduleRetry() {
  backoff_ = backoff_ == 0 ? 1 : std::min(backoff_ * 2, backoffCap_);
  retryAt_ = MonotonicSeconds() + backoff_;
}

void Watcher::Say(const std::string& message) {
  if (message == lastFailure_) return;
  lastFailure_ = message;
  std::fprintf(stderr, "pushscan: %s\n", message.c_str());
}

bool Watcher::AnyDeviceAttached() const { return !AttachedLocations().empty(); }

bool Watcher::DeviceAttached() const {
  std::vector<std::int32_t> locations = AttachedLocations();
  return std::find(locations.begin(), locations.end(), location_) != locations.end();
}

std::string Watcher::StartFailure() const { return DiagnoseStart(location_).message; }

void Watcher::CheckWorker() {
  nextWorkerCheck_ = MonotonicSeconds() + kWorkerCheckSeconds;
  if (TaskAlive(*worker_)) return;
  // The worker left its loop by itself: its read failed. Stop sets the
  // plug-in back to idle so that a later Start can watch again.
  StopPlugin();
  const bool attached = DeviceAttached();
  const std::string device = std::string("the ") + kModelName + " at " + LocationText(location_);
  const std::string what =
      attached ? "watching " + device + " ended: a read from the device failed" : device + " left";
  if (!options_.hotplug || hotplug_ == nullptr) {
    std::fprintf(stderr,
                 "pushscan: %s; without hot-plug events pushscan cannot follow it, so it ends\n",
                 what.c_str());
    exitCode_ = 1;
    done_ = true;
    return;
  }
  if (!attached) {
    Say(what + "; waiting for it to come back");
    return;
  }
  backoffCap_ = 60;
  // A worker that ran for a while starts the back-off afresh.
  if (MonotonicSeconds() - watchingSince_ > backoffCap_) backoff_ = 0;
  ScheduleRetry();
  Say(what + "; starting it again in " + std::to_string(static_cast<int>(backoff_)) + " s");
}

void Watcher::NoteAttachment(bool atStart) {
  std::vector<MakerInterface> interfaces;
  if (CollectMakerInterfaces(&interfaces) != kUsbOk) return;
  std::string problem = AttachmentProblem(interfaces);
  if (problem == attachmentProblem_) return;
  attachmentProblem_ = problem;
  if (problem.empty()) return;
  // The plug-in watches only while exactly one device of the maker shows a
  // vendor-specific interface: at Start it then watches nothing at all, later
  // it drops every press.
  std::fprintf(stderr, "pushscan: note: %s; %s\n", problem.c_str(),
               atStart ? "the plug-in watches nothing" : "presses are not reported while it is so");
}

}  // namespace pushscan::cli
