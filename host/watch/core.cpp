// pushscan watch's core: the step, the start, signals, deadlines, output and the messages it says.
#include "host/watch/core.h"

#include <signal.h>

#include <algorithm>

#include "host/watch/src/core_step.h"
#include "pushscan_config.h"

namespace pushscan::cli {
namespace {

constexpr char kNoHotplugNote[] =
    "note: this system gives no hot-plug events; after an unplug, restart pushscan";
constexpr char kHotplugFailedNote[] =
    "note: hot-plug events cannot be followed; after an unplug, restart pushscan";

}  // namespace

WatchState NewWatchState(WatchSettings settings) {
  WatchState state;
  state.location = settings.location;
  state.settings = std::move(settings);
  return state;
}

StepResult Step(WatchState state, const WatchEvent& event, Millis now) {
  CoreStep step(&state, now);
  std::visit([&](const auto& happened) { step.On(happened); }, event);
  step.ArmTimer();
  std::vector<WatchAction> actions = step.TakeActions();
  return {std::move(state), std::move(actions)};
}

WatchAction& CoreStep::Add(ActionKind kind) {
  actions_.emplace_back();
  actions_.back().kind = kind;
  return actions_.back();
}

void CoreStep::Say(std::string text) { Add(ActionKind::kSay).text = std::move(text); }

void CoreStep::SignalTheAction(int signo) {
  WatchAction& signal = Add(ActionKind::kSignalAction);
  signal.pid = s_.action;
  signal.signo = signo;
}

void CoreStep::Answer(int id, bool ok, std::string text) {
  WatchAction& answer = Add(ActionKind::kAnswer);
  answer.id = id;
  answer.ok = ok;
  answer.text = std::move(text);
  answer.holder = Holder();
}

void CoreStep::SayOnce(std::string text) {
  if (text == s_.lastSaid) return;
  s_.lastSaid = text;
  Say(std::move(text));
}

void CoreStep::End(int exitCode) {
  if (s_.ended) return;
  StopPlugin();
  s_.ended = true;
  s_.exitCode = exitCode;
  // Asked to stop, pushscan does not wait for a slow reader.
  WatchAction& end = Add(ActionKind::kEndWatch);
  end.exitCode = exitCode;
  end.flushOutput = !s_.signalled;
}

void CoreStep::ArmTimer() {
  std::optional<Millis> next;
  for (const std::optional<Millis>& at :
       {s_.retryAt, s_.termAt, s_.killAt, s_.releasedUntil, s_.nodeBackAt}) {
    if (at && (!next || *at < *next)) next = at;
  }
  if (s_.ended) next.reset();
  if (next == s_.timerAt) return;
  s_.timerAt = next;
  // First: a Start among these actions answers at once with a step of its
  // own, whose timer is the newer one.
  WatchAction arm;
  arm.kind = ActionKind::kArmTimer;
  arm.at = next;
  actions_.insert(actions_.begin(), std::move(arm));
}

void CoreStep::On(const BeginEvent& event) {
  s_.hotplug = event.hotplug == Hotplug::kOk;
  if (event.hotplug == Hotplug::kUnsupported) Say(kNoHotplugNote);
  if (event.hotplug == Hotplug::kFailed) Say(kHotplugFailedNote);
  if (s_.settings.testPress) return;  // the driver brings the press
  const std::string model = kModelName;
  if (!s_.location && !s_.hotplug) {
    Say("no " + model + " is attached, and without hot-plug events pushscan cannot wait for one");
    End(1);
    return;
  }
  if (!s_.location) {
    Say("no " + model + " is attached; waiting for one to be plugged in");
    return;
  }
  s_.beginAttachment = event.attachment;
  StartPlugin(StartPurpose::kBegin);
}

void CoreStep::On(const SignalEvent&) {
  // An action that holds the device is ended first; a second signal does not wait for it.
  s_.signalled = true;
  if (s_.action < 0) {
    End(s_.exitCode);
  } else if (s_.quitting) {
    SignalTheAction(SIGKILL);
  } else {
    EndAction("pushscan was asked to stop");
  }
}

void CoreStep::On(const TimerEvent&) {
  s_.timerAt.reset();  // the driver's timer has gone off
  OnDeadlines();
}

void CoreStep::On(const OutputCaughtUpEvent& event) {
  if (event.dropped == 0) return;
  Say("note: " + std::to_string(event.dropped) + " output line" +
      (event.dropped == 1 ? " was" : "s were") + " dropped while standard output was not read");
}

void CoreStep::On(const OutputGoneEvent&) {
  // Nobody reads what we print any more.
  if (s_.outputGone) return;
  s_.outputGone = true;
  if (s_.action > 0) {
    if (!s_.quitting) EndAction("pushscan is ending");
  } else {
    End(s_.exitCode);
  }
}

}  // namespace pushscan::cli
