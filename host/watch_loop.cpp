// pushscan watch's main loop: the plug-in started and stopped, presses reported, hot-plug followed.
#include "host/watch_loop.h"

#include <poll.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/commands.h"
#include "host/event_sweep.h"
#include "host/list_interfaces.h"
#include "host/watch_action.h"
#include "host/tmp_health.h"
#include "host/watch_press.h"
#include "pushscan_config.h"

// Runs one watch session from start to exit code. Loop sleeps in ppoll until the loop channel,
// stdout, the event tmp watch or a deadline needs it; Dispatch then hands each queued message to
// its handler and OnDeadlines acts on what is due. The handlers steer the session through shared
// fields: done_ ends the loop, action_ tells whether an action holds the device, and a deadline is
// a monotonic time with 0 for unset. Run opens the channel before all else and closes it last,
// since the teardown may have to loop again.
extern char** environ;

namespace pushscan::cli {

Watcher::Watcher(const WatchOptions& options, const PluginModule& plugin, std::int32_t location)
    : options_(options), plugin_(plugin), location_(location) {}

int Watcher::Run() {
  if (!OpenLoopChannel() || !InstallSignalHandlers()) {
    std::fprintf(stderr, "pushscan watch: cannot set up the main loop: %s\n", std::strerror(errno));
    return kExitFailure;
  }
  if (options_.hotplug) StartHotplug();
  int exitCode = kExitOk;
  if (!StartPlugin()) {
    std::fprintf(stderr, "pushscan watch: the plug-in could not watch the %s at %s (Start returned -1)\n",
                 kModelName, LocationText(location_).c_str());
    exitCode = kExitFailure;
  } else {
    std::fprintf(stderr, "pushscan: watching the %s at %s (plug-in %s)\n", kModelName,
                 LocationText(location_).c_str(), plugin_.path.c_str());
    NoteAttachment(true);
  }
  CheckEventTmp();
  bool done = exitCode != kExitOk;
  while (!done) {
    pollfd waits[] = {{LoopChannelFd(), POLLIN, 0}, {EventTmpFd(), POLLIN, 0}};
    if (poll(waits, 2, -1) < 0 && errno != EINTR) break;
    if (waits[1].revents != 0) CheckEventTmp();
    LoopMessage message{};
    while (!done && ReadLoopMessage(&message)) done = Dispatch(message);
  }
  StopPlugin();
  StopHotplugWatch(hotplug_);
  CloseEventTmpWatch();
  CloseLoopChannel();
  return exitCode;
}

bool Watcher::StartPlugin() {
  std::int32_t result = -1;
  // The worker thread Start creates must never take the host's signals.
  WithSignalsBlocked([&] { result = plugin_.start(&location_, PluginCookie(), nullptr, PluginCallback()); });
  watching_ = result == 0;
  return watching_;
}

void Watcher::StopPlugin() {
  if (!watching_) return;
  plugin_.stop();
  watching_ = false;
}

void Watcher::StartHotplug() {
  std::int32_t result = kHotplugFailed;
  WithSignalsBlocked([&] {
    result = StartHotplugWatch(kVendorId, kHotplugAnyProduct, PostHotplugEvent, nullptr, &hotplug_);
  });
  if (result == kHotplugUnsupported) {
    std::fprintf(stderr, "pushscan: note: this system gives no hot-plug events; after an unplug, restart pushscan\n");
  } else if (result != kHotplugOk) {
    std::fprintf(stderr, "pushscan: note: hot-plug events cannot be followed; after an unplug, restart pushscan\n");
  }
}

bool Watcher::Dispatch(const LoopMessage& message) {
  switch (message.kind) {
    case LoopMessageKind::kPress:
      return OnPress(message);
    case LoopMessageKind::kSignal:
      if (message.detail == SIGCHLD) {
        ReapActions();
        return false;
      }
      return true;  // SIGINT, SIGTERM: stop and leave
    case LoopMessageKind::kDeviceArrived:
      OnDevice(message, true);
      return false;
    case LoopMessageKind::kDeviceLeft:
      OnDevice(message, false);
      return false;
  }
  return false;
}

bool Watcher::OnPress(const LoopMessage& message) {
  PressReport report;
  if (!ReadPress(message.event, message.location, message.time, &report)) {
    std::fprintf(stderr, "pushscan: no event file was found for this press\n");
  }
  CheckEventTmp();
  std::printf("%s\n", FormatPress(report, options_.json).c_str());
  std::fflush(stdout);
  if (options_.exec) {
    std::string error;
    if (StartAction(*options_.exec, ActionEnvironment(environ, report), &error) < 0) {
      std::fprintf(stderr, "pushscan: %s\n", error.c_str());
    }
  }
  SweepOldEventFiles(report.time);
  ++presses_;
  return options_.count > 0 && presses_ >= options_.count;
}

void Watcher::OnDevice(const LoopMessage& message, bool arrived) {
  bool ours = message.location == location_ && message.detail == kProductId;
  if (ours && !arrived && watching_) {
    StopPlugin();
    std::fprintf(stderr, "pushscan: the %s at %s left; waiting for it to come back\n", kModelName,
                 LocationText(location_).c_str());
  } else if (ours && arrived && !watching_) {
    if (StartPlugin()) {
      std::fprintf(stderr, "pushscan: the %s at %s is back; watching again\n", kModelName,
                   LocationText(location_).c_str());
    } else {
      std::fprintf(stderr, "pushscan: the %s at %s is back, but the plug-in could not watch it (Start returned -1)\n",
                   kModelName, LocationText(location_).c_str());
    }
  }
  NoteAttachment(false);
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
