// pushscan watch's hand-over: the device released for the action, the action waited for, the device taken back.
#include <signal.h>

#include <cstdio>
#include <cstring>

#include "host/cli/options.h"
#include "host/device/device_variables.h"
#include "host/device/interfaces.h"
#include "host/watch/action.h"
#include "host/watch/watcher.h"
#include "pushscan_config.h"

extern char** environ;

namespace pushscan::cli {
namespace {

// How long an action has after SIGTERM before SIGKILL.
constexpr double kKillGraceSeconds = 5;
// Taking the device back after an action is retried this often at most.
constexpr double kTakeBackRetryCap = 4;

}  // namespace

std::vector<std::string> Watcher::ActionEnvironmentFor(const PressReport& report) const {
  return WithVariables(ActionEnvironment(environ, report),
                       DeviceVariables(report.location, report.eventData[4]));
}

void Watcher::HandOver(const PressReport& report) {
  std::vector<std::string> environment = ActionEnvironmentFor(report);
  // The worker is in its quiet period after the callback: Stop ends it within
  // about 100 ms and releases the interface for the action.
  StopPlugin();
  std::string error;
  action_ = StartAction(*options_.exec, environment, &error);
  if (action_ < 0) {
    std::fprintf(stderr, "pushscan: %s\n", error.c_str());
    OnActionEnded(-1);
    return;
  }
  actionStarted_ = MonotonicSeconds();
  termAt_ = actionStarted_ + options_.actionTimeout;
  killAt_ = 0;
  std::fprintf(stderr, "pushscan: the %s is handed over to the action (process %d)\n", kModelName,
               static_cast<int>(action_));
}

void Watcher::OnActionEnded(int status) {
  if (action_ > 0) {
    std::fprintf(stderr,
                 "pushscan: the action (process %d) %s after %.1f s; presses are not seen while "
                 "the device is "
                 "handed over\n",
                 static_cast<int>(action_), DescribeEnd(status).c_str(),
                 MonotonicSeconds() - actionStarted_);
  }
  action_ = -1;
  termAt_ = killAt_ = 0;
  lastActionStatus_ = status;
  if (quitting_ || options_.testPress || (options_.count > 0 && presses_ >= options_.count)) {
    done_ = true;  // leave without taking the device back
    return;
  }
  backoff_ = 0;
  backoffCap_ = kTakeBackRetryCap;
  if (TakeDevice(true)) {
    std::fprintf(stderr, "pushscan: the %s at %s is taken back; watching again\n", kModelName,
                 LocationText(location_).c_str());
  }
}

void Watcher::EndAction(const char* why) {
  std::fprintf(stderr, "pushscan: %s; ending the action (process %d)\n", why,
               static_cast<int>(action_));
  SignalAction(action_, SIGTERM);
  termAt_ = 0;
  killAt_ = MonotonicSeconds() + kKillGraceSeconds;
  quitting_ = true;
}

int Watcher::RunTestPress() {
  if (!OpenLoopChannel() || !InstallSignalHandlers()) {
    std::fprintf(stderr, "pushscan watch: cannot set up the main loop: %s\n", std::strerror(errno));
    return kExitFailure;
  }
  // The press the button would make: event byte 4 names button 1; no event file.
  PressReport report{kScanEvent, location_, kModelName, location_, {}, "", std::time(nullptr)};
  report.eventData[4] = 1;
  output_.Add(FormatPress(report, options_.json));
  std::string error;
  action_ = StartAction(*options_.exec, ActionEnvironmentFor(report), &error);
  if (action_ < 0) {
    std::fprintf(stderr, "pushscan: %s\n", error.c_str());
  } else {
    actionStarted_ = MonotonicSeconds();
    termAt_ = actionStarted_ + options_.actionTimeout;
    Loop();
    FinishAction();
  }
  FlushOutput();
  CloseLoopChannel();
  return action_ < 0 && lastActionStatus_ >= 0 && EndedWell(lastActionStatus_) ? kExitOk
                                                                               : kExitFailure;
}

}  // namespace pushscan::cli
