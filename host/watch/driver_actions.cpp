// pushscan watch's driver: the core's actions done, and the outcome of each Start and spawn fed back.
#include <string>
#include <variant>

#include "host/device/interfaces.h"
#include "host/device/start_diagnosis.h"
#include "host/watch/action.h"
#include "host/watch/driver.h"
#include "host/watch/sink.h"

namespace pushscan::cli {

void WatchDriver::Feed(const WatchEvent& event) {
  StepResult result = Step(std::move(state_), event, NowMillis());
  state_ = std::move(result.state);
  // A Start or a spawn feeds its outcome here again before the next action.
  for (const WatchAction& action : result.actions) Perform(action);
}

void WatchDriver::Perform(const WatchAction& action) {
  switch (action.kind) {
    case ActionKind::kStartPlugin: StartPlugin(action.location); return;
    case ActionKind::kStopPlugin: StopPlugin(); return;
    case ActionKind::kRunAction: RunAction(action.text, action.environment); return;
    case ActionKind::kSignalAction: SignalAction(action.pid, action.signo); return;
    case ActionKind::kSay: SayWatch(action.text); return;
    case ActionKind::kPrintPress: output_.Add(FormatPress(action.report, options_.json)); return;
    case ActionKind::kArmTimer: timerAt_ = action.at; return;
    case ActionKind::kEndWatch:
      ended_ = true;
      exitCode_ = action.exitCode;
      flush_ = action.flushOutput;
      return;
    case ActionKind::kAnswer: AnswerRequest(action); return;
  }
}

void WatchDriver::StartPlugin(std::int32_t location) {
  location_ = location;
  const std::vector<TaskId> before = ListTasks();
  std::int32_t result = -1;
  // The worker thread Start creates must never take the host's signals.
  WithSignalsBlocked(
      [&] { result = plugin_.start(&location_, PluginCookie(), nullptr, PluginCallback()); });
  if (result != 0) {
    std::vector<MakerInterface> interfaces;
    const bool any =
        CollectMakerInterfaces(&interfaces) == kUsbOk && !SupportedLocations(interfaces).empty();
    const StartDiagnosis diagnosis = DiagnoseStart(location_);
    Feed(PluginFailedEvent{diagnosis.message, any, diagnosis.access == DeviceAccess::kBusy});
    return;
  }
  pluginRunning_ = true;
  WatchWorker(before);
  Feed(PluginStartedEvent{});
}

void WatchDriver::StopPlugin() {
  if (!pluginRunning_) return;
  plugin_.stop();
  pluginRunning_ = false;
  worker_.reset();
  // Handed over to a program that opened the node: its close is still awaited.
  if (state_.nodeHolder <= 0) node_.Disarm();
}

void WatchDriver::RunAction(const std::string& command,
                            const std::vector<std::string>& environment) {
  std::string error;
  const pid_t pid = StartAction(command, environment, &error);
  if (pid < 0) {
    Feed(ActionFailedEvent{error});
  } else {
    Feed(ActionStartedEvent{pid});
  }
}

}  // namespace pushscan::cli
