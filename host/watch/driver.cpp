// pushscan watch's driver: the main loop, the system calls and the plug-in's entry points, fed to the core.
#include "host/watch/driver.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>

#include "eventfile/eventfile.h"
#include "host/cli/options.h"
#include "host/cli/printable.h"
#include "host/device/device_variables.h"
#include "host/device/interfaces.h"
#include "host/press/event_sweep.h"
#include "host/watch/action.h"
#include "host/watch/sink.h"
#include "pushscan_config.h"
#include "runtime/files.h"

// Turns everything that happens outside the core into events and passes them to Feed one at a
// time. Run sets up the message channel and the signal handlers, feeds a begin event, then loops
// in ppoll until ended_ is set or the wait fails, and Finish tears things down. Signals, plug-in
// presses and hot-plug changes arrive as loop messages, while deadlines are worked out from
// timerAt_ and nextWorkerCheck_. A Feed can end the run, so the loop looks at ended_ again between
// its steps.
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
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  for (int signo : {SIGINT, SIGTERM, SIGCHLD}) sigdelset(&mask, signo);
  return mask;
}

WatchSettings SettingsOf(const WatchOptions& options, const PluginModule& plugin,
                         std::optional<std::int32_t> location) {
  WatchSettings settings;
  settings.exec = options.exec;
  settings.keepDevice = options.keepDevice;
  settings.testPress = options.testPress;
  settings.waitForDevice = options.waitForDevice;
  settings.count = options.count;
  // Widened before multiplying, so the product is computed in Millis: 90 s becomes 90000. A value
  // of 0 stays 0, which the core takes as no time limit.
  settings.actionTimeout = static_cast<Millis>(options.actionTimeout) * 1000;
  settings.pluginPath = plugin.path;
  settings.location = location;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    settings.environment.emplace_back(*entry);
  }
  return settings;
}

// What keeps the plug-in from watching among the attached devices; none when they cannot be listed.
std::optional<std::string> Attachment() {
  std::vector<MakerInterface> interfaces;
  // No value means unknown, and the core then keeps the problem it last told. An empty string
  // would clear it, and the same problem would be told again.
  if (CollectMakerInterfaces(&interfaces) != kUsbOk) return std::nullopt;
  return AttachmentProblem(interfaces);
}

}  // namespace

Millis NowMillis() { return static_cast<Millis>(std::floor(MonotonicSeconds() * 1000.0)); }

WatchDriver::WatchDriver(const WatchOptions& options, const PluginModule& plugin,
                         std::optional<std::int32_t> location)
    : options_(options),
      plugin_(plugin),
      location_(location.value_or(0)),
      state_(NewWatchState(SettingsOf(options, plugin, location))),
      output_(STDOUT_FILENO) {}

int WatchDriver::Run() {
  if (!OpenLoopChannel() || !InstallSignalHandlers()) {
    SayWatch(std::string("cannot set up the main loop: ") + std::strerror(errno));
    return kExitFailure;
  }
  if (options_.testPress) {
    // A test press needs no plug-in, control channel or hot-plug: the made-up press runs the
    // action, and the end of that action ends the run.
    Feed(BeginEvent{});
    PressRead press = TestPress(location_, std::time(nullptr));
    press.deviceVariables = DeviceVariables(location_, press.report.eventData[4]);
    Feed(PressEvent{std::move(press)});
  } else {
    OpenControl();
    // Braced arguments are evaluated left to right, so hot-plug starts before the devices are
    // listed. In the other order, a device plugged in between the two would be missed.
    Feed(BeginEvent{options_.hotplug ? StartHotplug() : Hotplug::kOff, Attachment()});
    if (!ended_) CheckTmp();
  }
  Loop();
  Finish();
  return exitCode_;
}

Hotplug WatchDriver::StartHotplug() {
  std::int32_t result = kHotplugFailed;
  // A thread started inside the call inherits the blocked mask, which leaves the loop's signals to
  // this thread.
  WithSignalsBlocked([&] {
    result = StartHotplugWatch(kVendorId, kHotplugAnyProduct, PostHotplugEvent, nullptr, &hotplug_);
  });
  if (result == kHotplugOk) return Hotplug::kOk;
  return result == kHotplugUnsupported ? Hotplug::kUnsupported : Hotplug::kFailed;
}

void WatchDriver::Loop() {
  const sigset_t mask = WaitMask();
  while (!ended_) {
    // The code below picks these slots by index. poll skips a negative descriptor and leaves its
    // revents 0, so -1 keeps the place of a source that is not open.
    pollfd waits[6] = {{LoopChannelFd(), POLLIN, 0},
                       {output_.fd(), output_.Events(), 0},
                       {tmp_ ? tmp_->Fd() : -1, POLLIN, 0},
                       {control_.fd(), POLLIN, 0},
                       {holderFd_, POLLIN, 0},
                       {node_.Fd(), POLLIN, 0}};
    const int timeoutMs = ControlTimeoutMs(TimeoutMs());
    // 2500 ms gives 2 s and 500000000 ns; a negative timeout passes no timespec and waits without
    // limit.
    const timespec timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
    const int ready = ppoll(waits, 6, timeoutMs < 0 ? nullptr : &timeout, &mask);
    if (ready < 0 && errno != EINTR) {
      SayWatch(std::string("the main loop failed: ") + std::strerror(errno));
      exitCode_ = kExitFailure;
      return;
    }
    if (ready > 0 && waits[1].revents != 0) output_.OnReady(waits[1].revents);
    if (ready > 0 && waits[2].revents != 0) CheckTmp();
    if (ready > 0 && waits[5].revents != 0) OnNodeActivity();
    // Read whatever ppoll returned: after EINTR the revents mean nothing, but the signal's message
    // may be waiting. Messages go before OnClock, so an action whose end is already queued is not
    // signalled for running too long.
    LoopMessage message{};
    while (!ended_ && ReadLoopMessage(&message)) OnLoopMessage(message);
    if (!ended_) OnClock();
    if (!ended_ && ready > 0 && waits[4].revents != 0) OnReleaseHolderGone();
    if (!ended_) CheckReleaseHolder();
    if (!ended_) OnControl();
    if (!ended_) CheckOutput();
  }
}

// The nearer of the two deadlines counts: with now 8000, a timer at 9000 and a worker check at
// 8200, the wait is 200 ms. A past deadline gives 0 and none gives -1. The cap of an hour keeps
// the value within int, and waking early does no harm because OnClock compares the times again.
int WatchDriver::TimeoutMs() const {
  std::optional<Millis> next = timerAt_;
  if (pluginRunning_ && worker_ && nextWorkerCheck_ && (!next || *nextWorkerCheck_ < *next)) {
    next = nextWorkerCheck_;
  }
  if (!next) return -1;
  const Millis ms = *next - NowMillis();
  return ms < 0 ? 0 : ms > 3600000 ? 3600000 : static_cast<int>(ms);
}

void WatchDriver::OnClock() {
  const Millis now = NowMillis();
  if (timerAt_ && now >= *timerAt_) {
    // Cleared before the event is fed, or a timer set while handling it would be wiped.
    timerAt_.reset();
    Feed(TimerEvent{});
  }
  if (!ended_ && pluginRunning_ && worker_ && nextWorkerCheck_ && now >= *nextWorkerCheck_) {
    CheckWorker();
  }
}

void WatchDriver::OnLoopMessage(const LoopMessage& message) {
  switch (message.kind) {
    case LoopMessageKind::kPress: OnPluginPress(message); return;
    case LoopMessageKind::kSignal:
      if (message.detail == SIGCHLD) {
        // Several children ending close together can raise a single SIGCHLD, so one message may
        // feed more than one ended action.
        ReapChildren([this](pid_t pid, int status) { Feed(ActionEndedEvent{pid, status}); });
      } else {
        Feed(SignalEvent{message.detail});
      }
      return;
    case LoopMessageKind::kDeviceArrived:
    case LoopMessageKind::kDeviceLeft:
      Feed(DeviceEvent{message.kind == LoopMessageKind::kDeviceArrived, message.location,
                       message.detail, Attachment()});
      return;
  }
}

void WatchDriver::OnPluginPress(const LoopMessage& message) {
  PressRead press = ReadPress(message.event, message.location, message.time);
  if (options_.exec) {
    press.deviceVariables = DeviceVariables(press.report.location, press.report.eventData[4]);
  }
  // Both values are taken before press is moved into the event, after which it must not be read.
  const std::time_t time = press.report.time;
  const bool lost = !press.found;
  Feed(PressEvent{std::move(press)});
  // A press without its file may have lost its name to another user: say who holds them.
  if (lost && tmp_) tmp_->NoteUnrecordedPress();
  CheckTmp();
  SweepOldEventFiles(time);
}

void WatchDriver::CheckTmp() {
  if (!tmp_) {
    tmp_ = std::make_unique<EventTmpMonitor>(kEventDirectory, geteuid());
    if (!tmp_->Watch()) {
      SayWatch(std::string("note: ") + kEventDirectory + " cannot be watched (" +
               std::strerror(errno) + "); names taken there later are seen only at the next press");
    }
  }
  for (const std::string& line : tmp_->Check(std::time(nullptr))) SayWatch(Printable(line));
}

void WatchDriver::CheckOutput() {
  if (output_.Gone()) {
    // Once the core's state has the output as gone, later rounds of the loop do not feed the event
    // again.
    if (!state_.outputGone) Feed(OutputGoneEvent{});
    return;
  }
  if (unsigned long dropped = output_.TakeDropped()) Feed(OutputCaughtUpEvent{dropped});
}

// The plug-in and the hot-plug watch stop before the channel closes, because both report through
// it.
void WatchDriver::Finish() {
  CloseControl();
  StopPlugin();
  if (state_.action > 0) SignalAction(state_.action, SIGTERM);  // only when the loop itself failed
  FlushOutput(flush_ ? 1.0 : 0.0);
  StopHotplugWatch(hotplug_);
  tmp_.reset();
  CloseLoopChannel();
}

void WatchDriver::FlushOutput(double seconds) {
  // A slow reader gets a moment; a stuck one loses the rest. What a live
  // reader can take is written at once anyway.
  const double until = MonotonicSeconds() + seconds;
  // Waits in slices of at most 100 ms, so a stuck reader can hold the exit about that much past
  // the limit. With 0 seconds the loop body does not run.
  while (output_.fd() >= 0 && !output_.Empty() && MonotonicSeconds() < until) {
    pollfd wait{output_.fd(), POLLOUT, 0};
    if (poll(&wait, 1, 100) > 0) output_.OnReady(wait.revents);
  }
}

}  // namespace pushscan::cli
