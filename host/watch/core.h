// pushscan watch's decisions as one pure step: state and event in, state and actions out; no clock, no I/O.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "host/watch/press.h"

namespace pushscan::cli {

// Monotonic milliseconds, as the driver reads its clock.
using Millis = std::int64_t;

// What the options and pushscan's own environment give; never changes.
struct WatchSettings {
  std::optional<std::string> exec;  // the action's command
  bool keepDevice = false;
  bool testPress = false;
  bool waitForDevice = true;
  long count = 0;            // 0: no end after a number of presses
  Millis actionTimeout = 0;  // 0: an action may run for ever
  std::string pluginPath;
  std::optional<std::int32_t> location;  // none: the first supported device to arrive
  std::vector<std::string> environment;  // pushscan's own; the action's starts from it
};

// --- Events: what happened, with what the driver read.

// How starting the hot-plug watch went.
enum class Hotplug { kOff, kOk, kUnsupported, kFailed };

// The loop is set up: the first decision.
struct BeginEvent {
  Hotplug hotplug = Hotplug::kOff;
  // What AttachmentProblem says of the attached devices; none when they cannot be listed.
  std::optional<std::string> attachment;
};
struct PressEvent {
  PressRead press;
};
struct ActionStartedEvent {
  pid_t pid;
};
struct ActionFailedEvent {
  std::string why;  // "cannot start the action: ..."
};
struct ActionEndedEvent {
  pid_t pid;
  int status;  // as waitpid gives it
};
struct DeviceEvent {
  bool arrived;
  std::int32_t location;
  std::int32_t productId;
  std::optional<std::string> attachment;  // as in BeginEvent, read after the change
};
struct PluginStartedEvent {};
struct PluginFailedEvent {
  std::string diagnosis;   // DiagnoseStart's words with the fix
  bool anyDeviceAttached;  // a supported device anywhere
  bool busy = false;       // another process holds the device: worth waiting for
};
struct WorkerEndedEvent {
  bool deviceAttached;  // the device is still at its location
};
struct TimerEvent {};
struct SignalEvent {
  int signo;  // SIGINT or SIGTERM
};
struct OutputCaughtUpEvent {
  unsigned long dropped;  // lines dropped while standard output was not read
};
struct OutputGoneEvent {};
// A request from outside (the control socket): release the device for a while,
// give it back before then, or tell what watch is doing.
// kHolderGone: the process a release was for has ended (the driver watches it).
enum class RequestKind { kRelease, kGiveBack, kStatus, kHolderGone };
struct RequestEvent {
  int id;  // given back with the answer; none for kHolderGone
  RequestKind kind;
  long seconds = 0;  // kRelease
  pid_t pid = 0;  // kRelease: the process the release lasts for, 0: none; kHolderGone: that process
  pid_t asker = 0;  // the asking process, for the messages
  uid_t uid = 0;    // the asking user, for the messages
};

// Another program opened the device's node while watch held it: the first
// holder other than watch that /proc shows.
struct NodeOpenedEvent {
  pid_t pid;
  std::string name;  // its command name; may be empty
};
// The node handed over has no holder but watch any more.
struct NodeFreeEvent {};

using WatchEvent =
    std::variant<BeginEvent, PressEvent, ActionStartedEvent, ActionFailedEvent, ActionEndedEvent,
                 DeviceEvent, PluginStartedEvent, PluginFailedEvent, WorkerEndedEvent, TimerEvent,
                 SignalEvent, OutputCaughtUpEvent, OutputGoneEvent, RequestEvent, NodeOpenedEvent,
                 NodeFreeEvent>;

// --- Actions: what the driver does, in order. Starting the plug-in or an
// action is answered at once with the event of its outcome, whose step's
// actions come before the rest of these.

enum class ActionKind {
  kStartPlugin,  // location
  kStopPlugin,
  kRunAction,     // text (the command), environment
  kSignalAction,  // pid, signo: to the action's process group
  kSay,           // text: a line for stderr, without the prefix
  kPrintPress,    // report: a line on stdout
  kArmTimer,      // at: the one timer, none for none
  kEndWatch,      // exitCode, flushOutput (give queued lines a moment to leave)
  kAnswer,        // id, ok, text: to a request
};

// Who holds the device, given with every answer.
struct HolderReport {
  std::string holder;  // "watch", "action", "release", "program", "nobody"
  pid_t pid = 0;       // the action's or the release's process; 0: none known
  Millis ms = 0;       // action: how long it has run; release: how long is left
  std::optional<std::int32_t> location;
  std::string detail;  // a sentence: the status in words, or why a Start failed
};

struct WatchAction {
  ActionKind kind = ActionKind::kSay;
  std::int32_t location = 0;
  std::string text;
  std::vector<std::string> environment;
  pid_t pid = -1;
  int signo = 0;
  PressReport report{};
  std::optional<Millis> at;
  int exitCode = 0;
  bool flushOutput = false;
  int id = 0;
  bool ok = false;
  HolderReport holder;  // kAnswer
};

// --- State.

// What a Start under way is for: it decides the words and what a failure does.
enum class StartPurpose { kBegin, kRetry, kPluggedIn, kBack, kTakeBack };
// Whom the action being started belongs to.
enum class ActionRole { kHandOver, kTestPress, kLoose };

struct WatchState {
  WatchSettings settings;
  std::optional<std::int32_t> location;
  bool hotplug = false;  // hot-plug events come
  bool ended = false;
  int exitCode = 0;

  bool watching = false;
  bool everWatched = false;
  Millis watchingSince = 0;
  StartPurpose startPurpose = StartPurpose::kBegin;
  std::optional<std::string> beginAttachment;
  std::optional<Millis> retryAt;
  Millis backoff = 0;
  Millis backoffCap = 60000;
  bool waitingForHolder = false;  // the first Start found the device held
  std::string lastSaid;           // said once until it changes or watching resumes
  std::string attachmentSaid;     // the attachment problem last noted

  long presses = 0;
  std::optional<Millis> handedOverAt;  // the last press that handed the device over

  ActionRole actionRole = ActionRole::kHandOver;
  pid_t action = -1;  // the action holding the device
  Millis actionStarted = 0;
  std::optional<Millis> termAt;  // its timeout
  std::optional<Millis> killAt;  // SIGKILL after SIGTERM
  bool quitting = false;
  bool signalled = false;
  bool outputGone = false;

  std::optional<Millis> releasedUntil;  // released on request
  pid_t releasePid = 0;                 // the process it lasts for, 0: none
  std::optional<Millis> timerAt;        // the timer last armed

  pid_t nodeHolder = -1;  // the program the node was handed over to
  std::string nodeHolderName;
  std::optional<Millis> nodeBackAt;  // taken back then, once the node is free
};

struct StepResult {
  WatchState state;
  std::vector<WatchAction> actions;
};

// A press is not taken this soon after one that handed the device over, as
// the plug-in, running unbroken, would not take it.
inline constexpr Millis kQuietPeriodMs = 5000;
// The node is taken back this long after the program it was handed over to let go.
inline constexpr Millis kNodeGraceMs = 1000;
// An action has this long after SIGTERM before SIGKILL.
inline constexpr Millis kKillGraceMs = 5000;
// While another process holds the device, Start is tried this often at most,
// so that a press soon after it lets go is caught.
inline constexpr Millis kHolderRetryCapMs = 2000;

WatchState NewWatchState(WatchSettings settings);

// The one decision: what event, arriving at now, changes and asks for.
StepResult Step(WatchState state, const WatchEvent& event, Millis now);

}  // namespace pushscan::cli
