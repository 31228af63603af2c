// pushscan watch's core: presses taken, the device handed over to the action or released on request, and taken back.
#include <signal.h>

#include <cstdio>

#include "host/cli/printable.h"
#include "host/device/device_variables.h"
#include "host/watch/action.h"
#include "host/watch/src/core_step.h"
#include "pushscan_config.h"

namespace pushscan::cli {
namespace {

// "2.0": tenths of a second, as people read a duration.
std::string Seconds(Millis ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(ms) / 1000.0);
  return text;
}

// "4.9": tenths of a second, never rounded up to the limit they fall short of.
std::string WholeTenths(Millis ms) {
  return std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 100);
}

std::string Process(pid_t pid) { return "(process " + std::to_string(pid) + ")"; }

}  // namespace

bool CoreStep::DeviceHeld() const { return s_.action > 0 || s_.releasedUntil.has_value(); }

void CoreStep::On(const PressEvent& event) {
  if (s_.settings.testPress) {
    Add(ActionKind::kPrintPress).report = event.press.report;
    RunAction(event.press, ActionRole::kTestPress);
    return;
  }
  for (const std::string& line : event.press.refusals) Say(Printable(line));
  if (!event.press.found) Say("no event file was found for this press");
  if (!TakePress()) return;
  Add(ActionKind::kPrintPress).report = event.press.report;
  ++s_.presses;
  const WatchSettings& settings = s_.settings;
  if (settings.exec && !settings.keepDevice) {
    s_.handedOverAt = now_;
    // The worker is in its quiet period after the callback: Stop ends it
    // within about 100 ms and releases the interface for the action.
    StopPlugin();
    RunAction(event.press, ActionRole::kHandOver);
    return;  // the end of the action decides what comes next
  }
  if (settings.exec) RunAction(event.press, ActionRole::kLoose);
  if (settings.count > 0 && s_.presses >= settings.count) End(s_.exitCode);
}

bool CoreStep::TakePress() {
  // The plug-in has let go of the device: what reaches us now is no press of the button.
  if (DeviceHeld()) return false;
  // Unbroken, the plug-in's own quiet period keeps presses apart; starting
  // it again after a short action must not shorten that.
  if (s_.handedOverAt && now_ - *s_.handedOverAt < kQuietPeriodMs) {
    Say("a press " + WholeTenths(now_ - *s_.handedOverAt) +
        " s after the last one is not taken (the quiet period is " +
        std::to_string(kQuietPeriodMs / 1000) + " s)");
    return false;
  }
  return true;
}

void CoreStep::RunAction(const PressRead& press, ActionRole role) {
  s_.actionRole = role;
  std::vector<std::string> ours = PressVariables(press.report);
  ours.insert(ours.end(), press.deviceVariables.begin(), press.deviceVariables.end());
  WatchAction& run = Add(ActionKind::kRunAction);
  run.text = *s_.settings.exec;
  run.environment = WithVariables(s_.settings.environment, ours);
}

void CoreStep::On(const ActionStartedEvent& event) {
  if (s_.actionRole == ActionRole::kLoose) return;  // not waited for
  s_.action = event.pid;
  s_.actionStarted = now_;
  s_.termAt.reset();
  if (s_.settings.actionTimeout > 0) s_.termAt = now_ + s_.settings.actionTimeout;
  s_.killAt.reset();
  if (s_.actionRole == ActionRole::kHandOver) {
    Say(std::string("the ") + kModelName + " is handed over to the action " + Process(event.pid));
  }
}

void CoreStep::On(const ActionFailedEvent& event) {
  Say(event.why);
  if (s_.actionRole == ActionRole::kLoose) return;
  if (s_.actionRole == ActionRole::kTestPress) {
    End(1);
    return;
  }
  ActionDone(-1);
}

void CoreStep::On(const ActionEndedEvent& event) {
  if (event.pid != s_.action) {
    // An action run without waiting (--keep-device): only a failure is worth a word.
    if (!EndedWell(event.status)) {
      Say("the action " + Process(event.pid) + " " + DescribeEnd(event.status));
    }
    return;
  }
  Say("the action " + Process(event.pid) + " " + DescribeEnd(event.status) + " after " +
      Seconds(now_ - s_.actionStarted) +
      " s; presses are not seen while the device is handed over");
  ActionDone(event.status);
}

void CoreStep::ActionDone(int status) {
  s_.action = -1;
  s_.termAt.reset();
  s_.killAt.reset();
  if (s_.settings.testPress) {
    End(status >= 0 && EndedWell(status) ? 0 : 1);
    return;
  }
  const long count = s_.settings.count;
  if (s_.quitting || (count > 0 && s_.presses >= count)) {
    End(s_.exitCode);  // leave without taking the device back
    return;
  }
  TakeBack();
}

void CoreStep::TakeBack() {
  // Taking the device back is retried often: the action's scanner program lets go soon.
  s_.backoff = 0;
  s_.backoffCap = 4000;
  StartPlugin(StartPurpose::kTakeBack);
}

void CoreStep::EndAction(const std::string& why) {
  Say(why + "; ending the action " + Process(s_.action));
  SignalTheAction(SIGTERM);
  s_.termAt.reset();
  s_.killAt = now_ + kKillGraceMs;
  s_.quitting = true;
}

void CoreStep::OnDeadlines() {
  if (s_.killAt && now_ >= *s_.killAt) {
    s_.killAt.reset();
    Say("the action " + Process(s_.action) + " did not end on SIGTERM; killing it");
    SignalTheAction(SIGKILL);
  }
  if (s_.termAt && now_ >= *s_.termAt) {
    s_.termAt.reset();
    Say("the action " + Process(s_.action) + " ran longer than " +
        std::to_string(s_.settings.actionTimeout / 1000) + " s (--action-timeout); ending it");
    SignalTheAction(SIGTERM);
    s_.killAt = now_ + kKillGraceMs;
  }
  if (s_.retryAt && now_ >= *s_.retryAt) {
    s_.retryAt.reset();
    StartPlugin(StartPurpose::kRetry);
  }
  if (s_.releasedUntil && now_ >= *s_.releasedUntil) {
    s_.releasedUntil.reset();
    TakeBack();
  }
  OnNodeDeadline();
}

}  // namespace pushscan::cli
