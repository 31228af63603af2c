// pushscan watch's driver: the main loop, the system calls and the plug-in's entry points, fed to the core.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "host/control/server.h"
#include "host/press/tmp_health.h"
#include "host/watch/channel.h"
#include "host/watch/core.h"
#include "host/watch/node_watch.h"
#include "host/watch/options.h"
#include "host/watch/output.h"
#include "host/watch/plugin.h"
#include "host/watch/worker.h"
#include "usb/hotplug.h"

namespace pushscan::cli {

// Decides nothing: what happens becomes an event for Step, and the actions
// Step gives are done in order, a Start's or a spawn's outcome fed back at once.
class WatchDriver {
 public:
  // location: none when no device is attached yet (not with --test-press).
  WatchDriver(const WatchOptions& options, const PluginModule& plugin,
              std::optional<std::int32_t> location);
  WatchDriver(const WatchDriver&) = delete;
  WatchDriver& operator=(const WatchDriver&) = delete;

  // Runs until the core ends watch; its exit code.
  int Run();

 private:
  void Loop();
  int TimeoutMs() const;
  void OnClock();
  void OnLoopMessage(const LoopMessage& message);
  void OnPluginPress(const LoopMessage& message);
  // The worker's watch (driver_worker.cpp): looked at when its node closes.
  void WatchWorker(const std::vector<TaskId>& before);
  void OnNodeActivity();
  void CheckWorker();
  void CheckTmp();
  // Tells the core when the reader left, or caught up after lines were dropped.
  void CheckOutput();
  void Finish();
  void FlushOutput(double seconds);
  Hotplug StartHotplug();

  void Feed(const WatchEvent& event);
  // The actions (driver_actions.cpp).
  void Perform(const WatchAction& action);
  void StartPlugin(std::int32_t location);
  void StopPlugin();
  void RunAction(const std::string& command, const std::vector<std::string>& environment);

  // The control socket (driver_control.cpp).
  void OpenControl();
  void OnControl();
  void AnswerRequest(const WatchAction& action);
  // Keeps a pidfd on the process the current release is for; its end is fed to the core.
  void WatchReleaseHolder();
  void OnReleaseHolderGone();
  void CheckReleaseHolder();  // without a pidfd
  int ControlTimeoutMs(int timeoutMs) const;
  void CloseControl();

  const WatchOptions& options_;
  PluginModule plugin_;
  // The plug-in reads the location through this pointer whenever it needs
  // it, so it lives as long as the driver.
  std::int32_t location_ = 0;
  WatchState state_;
  OutputQueue output_;
  HotplugWatch* hotplug_ = nullptr;
  std::unique_ptr<EventTmpMonitor> tmp_;
  bool pluginRunning_ = false;
  std::optional<TaskId> worker_;  // the plug-in's worker, when it could be found
  NodeWatch node_;                // the device node, armed at each Start
  std::optional<Millis> nextWorkerCheck_;
  std::size_t workerRecheck_ = 0;  // how many quick re-checks after a close were done
  std::optional<Millis> timerAt_;
  bool ended_ = false;
  int exitCode_ = 0;
  bool flush_ = true;
  ControlServer control_;
  std::map<int, std::uint64_t> requests_;  // the core's request ids to the server's
  int nextRequest_ = 1;
  pid_t holderWatched_ = 0;  // the release's process being watched
  int holderFd_ = -1;        // its pidfd; -1: none, or checked at the timer instead
};

// How often the plug-in's worker is looked at while it watches, when its
// device's node cannot be watched.
inline constexpr Millis kWorkerCheckMs = 1000;

// After the node closes, the worker may still be finishing its clean-up: it is
// looked at again after these pauses, then no more until the next close.
inline constexpr Millis kWorkerRecheckMs[] = {20, 50, 100, 200, 500};

// The monotonic clock in whole milliseconds.
Millis NowMillis();

}  // namespace pushscan::cli
