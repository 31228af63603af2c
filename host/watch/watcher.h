// pushscan watch's main loop: the plug-in started and stopped, presses reported, hot-plug followed.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/watch/channel.h"
#include "host/watch/options.h"
#include "host/watch/output.h"
#include "host/watch/plugin.h"
#include "host/watch/press.h"
#include "host/watch/worker.h"
#include "usb/hotplug.h"

namespace pushscan::cli {

class Watcher {
 public:
  // location: none when no device is attached yet; the first supported one
  // to arrive is watched.
  Watcher(const WatchOptions& options, const PluginModule& plugin,
          std::optional<std::int32_t> location);
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  // Starts the plug-in and runs until SIGINT, SIGTERM, the last of --count
  // presses, or the reader of stdout leaving; the exit code.
  int Run();
  // --test-press: the action once, as for a press on the attached device.
  int RunTestPress();

 private:
  // The first Start, or the wait for a device to arrive; false when watch
  // should end at once (what it said on stderr tells why).
  bool Begin();
  // The main loop until done_.
  void Loop();
  // The wait's timeout in ms (-1: none) from the deadlines that are set.
  int NextTimeout() const;
  void OnDeadlines();
  void Dispatch(const LoopMessage& message);
  void OnPress(const LoopMessage& message);
  void OnSignal(int signo);
  void OnDevice(const LoopMessage& message, bool arrived);
  void OnChildEnded(pid_t pid, int status);

  // Start and Stop, and following the worker (start.cpp).
  bool StartPlugin();
  void StopPlugin();
  void StartHotplug();
  // Start now; on failure says why (once per cause) and, when retry,
  // tries again after the back-off. False on failure.
  bool TakeDevice(bool retry);
  void ScheduleRetry();
  void CheckWorker();
  // What keeps Start from watching, in words with the fix.
  std::string StartFailure() const;
  bool DeviceAttached() const;     // a supported device at location_
  bool AnyDeviceAttached() const;  // one anywhere
  void Say(const std::string& message);
  // Says on stderr when what is attached keeps the plug-in from watching.
  void NoteAttachment(bool atStart);

  // The hand-over (handover.cpp).
  std::vector<std::string> ActionEnvironmentFor(const PressReport& report) const;
  void HandOver(const PressReport& report);
  void OnActionEnded(int status);
  void EndAction(const char* why);
  // When the loop ended with an action running: ends it and waits for it.
  void FinishAction();
  // Gives queued output a last, bounded chance to leave.
  void FlushOutput();

  const WatchOptions& options_;
  PluginModule plugin_;
  // The plug-in reads the location through this pointer whenever it needs it,
  // so it lives as long as the watcher.
  std::int32_t location_ = 0;
  bool locationKnown_ = false;
  OutputQueue output_;
  bool done_ = false;
  int exitCode_ = 0;
  bool watching_ = false;
  bool everWatched_ = false;
  long presses_ = 0;
  HotplugWatch* hotplug_ = nullptr;
  std::string attachmentProblem_;

  // The plug-in's worker while watching, when it could be found.
  std::optional<TaskId> worker_;
  double nextWorkerCheck_ = 0;
  double watchingSince_ = 0;  // when the last Start succeeded
  // A Start to try again at retryAt_ (monotonic seconds); 0: none.
  double retryAt_ = 0;
  double backoff_ = 0;
  double backoffCap_ = 60;
  std::string lastFailure_;  // said once until it changes or watching resumes

  // The action holding the device, or -1.
  pid_t action_ = -1;
  double actionStarted_ = 0;
  double termAt_ = 0;          // when it gets SIGTERM (its timeout); 0: not set
  double killAt_ = 0;          // when it gets SIGKILL; 0: not set
  bool quitting_ = false;      // SIGINT or SIGTERM came during the action
  int lastActionStatus_ = -1;  // wait status of the last action to end; -1: none
  bool outputGone_ = false;
  bool signalled_ = false;  // SIGINT or SIGTERM came  // the reader of stdout went away
};

// Monotonic seconds.
double MonotonicSeconds();

}  // namespace pushscan::cli
