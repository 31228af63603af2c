// pushscan watch's main loop: the plug-in started and stopped, presses reported, hot-plug followed.
#include "host/watch/watcher.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "host/cli/options.h"
#include "host/device/interfaces.h"
#include "host/press/event_sweep.h"
#include "host/press/tmp_health.h"
#include "host/watch/action.h"
#include "pushscan_config.h"

extern char** environ;

namespace pushscan::cli {
namespace {

// The wait's signal mask: the current one with the loop's signals let through.
// The emulator's preload (umockdev 0.17.16) can leave another thread's mask on
// this thread, blocking them (upstream: "preload: fix sigmask block and
// restore race", umockdev pull request 253); ppoll() with this mask delivers
// them all the same, at once.
sigset_t WaitMask() {
  sigset_t mask;
  // With a null new set this only reads the mask; nothing changes until ppoll() applies the
  // result.
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  for (int signo : {SIGINT, SIGTERM, SIGCHLD}) sigdelset(&mask, signo);
  return mask;
}

}  // namespace

// Deadlines are kept on this clock, so setting the wall clock does not move them. Seconds and
// nanoseconds join as a fraction: 12 s and 500000000 ns give 12.5.
double MonotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// options is kept by reference and must outlive the watcher, while plugin is copied. A missing
// location is stored as 0, so locationKnown_ has to be asked before location_ is believed.
Watcher::Watcher(const WatchOptions& options, const PluginModule& plugin,
                 std::optional<std::int32_t> location)
    : options_(options),
      plugin_(plugin),
      location_(location.value_or(0)),
      locationKnown_(location.has_value()),
      output_(STDOUT_FILENO) {}

// Sets up, loops until done_, then takes things down in a fixed order. The action is ended first,
// because that runs the loop again and needs the channel. The plug-in and the hot-plug watch,
// which post to the loop, stop before the channel closes.
int Watcher::Run() {
  if (!OpenLoopChannel() || !InstallSignalHandlers()) {
    std::fprintf(stderr, "pushscan watch: cannot set up the main loop: %s\n", std::strerror(errno));
    return kExitFailure;
  }
  // Comes before Begin, which reads hotplug_ to decide whether waiting for a device is possible.
  if (options_.hotplug) StartHotplug();
  if (!Begin()) {
    exitCode_ = kExitFailure;
    done_ = true;
  }
  if (!done_) CheckEventTmp();
  if (!done_) Loop();
  FinishAction();
  StopPlugin();
  FlushOutput();
  StopHotplugWatch(hotplug_);
  CloseEventTmpWatch();
  CloseLoopChannel();
  return exitCode_;
}

bool Watcher::Begin() {
  if (!locationKnown_ && hotplug_ == nullptr) {
    std::fprintf(stderr,
                 "pushscan watch: no %s is attached, and without hot-plug events pushscan cannot "
                 "wait for one\n",
                 kModelName);
    return false;
  }
  if (!locationKnown_) {
    std::fprintf(stderr, "pushscan: no %s is attached; waiting for one to be plugged in\n",
                 kModelName);
    // The plug-in is not started yet: OnDevice does that when the first supported device arrives.
    return true;
  }
  if (TakeDevice(false)) {
    std::fprintf(stderr, "pushscan: watching the %s at %s (plug-in %s)\n", kModelName,
                 LocationText(location_).c_str(), plugin_.path.c_str());
    NoteAttachment(true);
    return true;
  }
  // Nothing attached at all is worth waiting for; anything else the user must mend first.
  if (hotplug_ == nullptr || !options_.waitForDevice || AnyDeviceAttached()) return false;
  // location_ is already set here, so only a device arriving at that same location starts the
  // plug-in.
  std::fprintf(stderr, "pushscan: waiting for the %s to be plugged in\n", kModelName);
  return true;
}

void Watcher::Loop() {
  const sigset_t mask = WaitMask();
  while (!done_) {
    // Built anew each round because the output's descriptor and events change. Once the reader is
    // gone fd() is -1, which ppoll() skips. With no lines waiting the events are 0, and errors and
    // hang-ups are still reported.
    pollfd waits[3] = {{LoopChannelFd(), POLLIN, 0},
                       {output_.fd(), output_.Events(), 0},
                       {EventTmpFd(), POLLIN, 0}};
    int timeoutMs = NextTimeout();
    timespec timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
    int ready = ppoll(waits, 3, timeoutMs < 0 ? nullptr : &timeout, &mask);
    // EINTR is the usual end of a wait cut short by a signal. ready is then -1, so the tests below
    // look at revents only when ready is above 0.
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0 && waits[1].revents != 0 && !output_.OnReady(waits[1].revents)) {
      outputGone_ = true;
      done_ = true;  // nobody reads what we print any more
    }
    if (ready > 0 && waits[2].revents != 0) CheckEventTmp();
    // The channel is read whatever waits[0] says, since a signal that interrupted the wait may
    // have left a message. ReadLoopMessage must therefore return false when nothing waits.
    LoopMessage message{};
    while (!done_ && ReadLoopMessage(&message)) Dispatch(message);
    // Messages go first, so an ended child already reported is handled before the action's
    // deadlines are looked at.
    if (!done_) OnDeadlines();
  }
}

// Takes the earliest deadline, where 0 means not set. The worker check counts only while watching
// with a known worker.
int Watcher::NextTimeout() const {
  double next = 0;
  for (double at : {retryAt_, termAt_, killAt_, watching_ && worker_ ? nextWorkerCheck_ : 0.0}) {
    if (at > 0 && (next == 0 || at < next)) next = at;
  }
  if (next == 0) return -1;
  // Rounded up so the wait does not end just short of the deadline: 0.4 ms left becomes 1, not 0,
  // which would spin. A past deadline gives 0; one over an hour away is cut to an hour, and the
  // loop then simply works it out again.
  double ms = std::ceil((next - MonotonicSeconds()) * 1000.0);
  return ms < 0 ? 0 : ms > 3600000 ? 3600000 : static_cast<int>(ms);
}

void Watcher::FinishAction() {
  if (action_ < 0) return;
  EndAction("pushscan is ending");
  // Run gets here with done_ set, and Loop would return at once. Cleared, it runs on until the
  // action's end sets done_ again.
  done_ = false;
  Loop();
}

void Watcher::FlushOutput() {
  // A slow reader gets a moment; a stuck one loses the rest. Asked to stop,
  // pushscan does not wait for it: what a live reader can take is written at
  // once anyway.
  const double until = MonotonicSeconds() + (signalled_ ? 0.0 : 1.0);
  // OnReady writes at most PIPE_BUF bytes a call, so a long queue needs many rounds. A poll
  // started just before the limit can add up to 100 ms.
  while (output_.fd() >= 0 && !output_.Empty() && MonotonicSeconds() < until) {
    pollfd wait{output_.fd(), POLLOUT, 0};
    if (poll(&wait, 1, 100) > 0 && !output_.OnReady(wait.revents)) outputGone_ = true;
  }
}

void Watcher::OnDeadlines() {
  const double now = MonotonicSeconds();
  if (killAt_ > 0 && now >= killAt_) {
    // Cleared before the signal so that SIGKILL is sent once; action_ stays set until the child is
    // reaped.
    killAt_ = 0;
    std::fprintf(stderr, "pushscan: the action (process %d) did not end on SIGTERM; killing it\n",
                 static_cast<int>(action_));
    SignalAction(action_, SIGKILL);
  }
  if (termAt_ > 0 && now >= termAt_) {
    termAt_ = 0;
    std::fprintf(
        stderr,
        "pushscan: the action (process %d) ran longer than %.0f s (--action-timeout); ending it\n",
        static_cast<int>(action_), options_.actionTimeout);
    SignalAction(action_, SIGTERM);
    // Gives the action 5 s to end by itself: with a timeout of 30 s, SIGTERM comes at 30 and
    // SIGKILL at 35.
    killAt_ = now + 5;
  }
  if (retryAt_ > 0 && now >= retryAt_) {
    // Must be cleared before TakeDevice, which sets a new retryAt_ when the start fails; clearing
    // it afterwards would lose that retry.
    retryAt_ = 0;
    if (TakeDevice(true)) {
      std::fprintf(stderr, "pushscan: watching the %s at %s again\n", kModelName,
                   LocationText(location_).c_str());
    }
  }
  // A start just made above has moved nextWorkerCheck_ past now, so the new worker is not checked
  // in this same pass.
  if (watching_ && worker_ && now >= nextWorkerCheck_) CheckWorker();
}

void Watcher::Dispatch(const LoopMessage& message) {
  switch (message.kind) {
    case LoopMessageKind::kPress: OnPress(message); return;
    case LoopMessageKind::kSignal: OnSignal(message.detail); return;
    case LoopMessageKind::kDeviceArrived: OnDevice(message, true); return;
    case LoopMessageKind::kDeviceLeft: OnDevice(message, false); return;
  }
}

void Watcher::OnSignal(int signo) {
  if (signo == SIGCHLD) {
    // Pending SIGCHLDs merge, so one message can stand for several children; the callback gets the
    // pid to tell them apart.
    ReapChildren([this](pid_t pid, int status) { OnChildEnded(pid, status); });
    return;
  }
  // SIGINT, SIGTERM: leave; an action that holds the device is ended first,
  // and a second signal does not wait for it.
  signalled_ = true;
  if (action_ < 0) {
    done_ = true;
  } else if (quitting_) {
    SignalAction(action_, SIGKILL);
  } else {
    // done_ stays false here: the loop has to go on to see the action end.
    quitting_ = true;
    EndAction("pushscan was asked to stop");
  }
}

void Watcher::OnChildEnded(pid_t pid, int status) {
  // Only an action that took over the device is in action_. One started with the device kept ends
  // in the other branch, where just a bad end is worth a message.
  if (pid == action_) {
    OnActionEnded(status);
  } else if (!EndedWell(status)) {
    std::fprintf(stderr, "pushscan: the action (process %d) %s\n", static_cast<int>(pid),
                 DescribeEnd(status).c_str());
  }
}

void Watcher::OnPress(const LoopMessage& message) {
  PressReport report;
  if (!ReadPress(message.event, message.location, message.time, &report)) {
    std::fprintf(stderr, "pushscan: no event file was found for this press\n");
  }
  CheckEventTmp();
  SweepOldEventFiles(report.time);
  output_.Add(FormatPress(report, options_.json));
  ++presses_;
  // A count of 0 means no limit; with a count of 3 the third press is the last.
  const bool last = options_.count > 0 && presses_ >= options_.count;
  if (options_.exec && !options_.keepDevice) {
    HandOver(report);
    return;  // the end of the action decides what comes next
  }
  if (options_.exec) {
    std::string error;
    if (StartAction(*options_.exec, ActionEnvironmentFor(report), &error) < 0) {
      std::fprintf(stderr, "pushscan: %s\n", error.c_str());
    }
  }
  // An action started just above is not in action_, so FinishAction does not wait for it.
  if (last) done_ = true;
}

void Watcher::OnDevice(const LoopMessage& message, bool arrived) {
  if (!locationKnown_ && arrived && message.detail == kProductId && message.location != 0) {
    // The first supported device to arrive is adopted for the rest of the run. Location 0 is
    // refused because it stands for "none yet".
    location_ = message.location;
    locationKnown_ = true;
  }
  bool ours = locationKnown_ && message.location == location_ && message.detail == kProductId;
  if (ours && !arrived && watching_) {
    StopPlugin();
    Say(std::string("the ") + kModelName + " at " + LocationText(location_) +
        " left; waiting for it to come back");
  } else if (ours && arrived && !watching_ && action_ < 0) {
    // A fresh plug-in drops the pending retry and starts the back-off again at 1 s. While an
    // action holds the device this branch is not taken.
    retryAt_ = 0;
    backoff_ = 0;
    // Read before TakeDevice, which sets everWatched_ on success and would make a first start read
    // as a return.
    const bool again = everWatched_;
    if (TakeDevice(true)) {
      std::fprintf(stderr, "pushscan: the %s at %s %s\n", kModelName,
                   LocationText(location_).c_str(),
                   again ? "is back; watching again" : "is plugged in; watching it");
    }
  }
  // Runs for other devices' events too, since a second device of the maker can keep the plug-in
  // from reporting presses.
  NoteAttachment(false);
}

}  // namespace pushscan::cli
