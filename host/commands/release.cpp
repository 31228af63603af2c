// pushscan release: asks the running pushscan watch to hand the device over, for a while or for a command, and says who holds it.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "host/cli/json_writer.h"
#include "host/cli/printable.h"
#include "host/cli/util.h"
#include "host/commands.h"
#include "host/control/client.h"
#include "host/device/holder.h"
#include "host/device/interfaces.h"
#include "pushscan_config.h"
#include "usb/device_probe.h"

// Turns the command line into a ReleaseOptions and takes one of four paths: status, end, a release
// around a command, or a timed release. Each path sends a ControlAsk through AskWatch and reads
// the result in the same order: whether the call was answered, whether watch agreed, and only then
// the optional status in the answer. With no watch running the paths differ: status looks in
// /proc, a command runs anyway, a timed release does nothing and succeeds, and --end fails. A
// command runs under ChildSignals, which shares the child's number with the signal handler through
// gChild.
extern char** environ;

namespace pushscan::cli {
namespace {

constexpr char kSynopsis[] =
    "pushscan release [--for SECONDS] [-- COMMAND [ARGS...]]\n"
    "pushscan release --end\n"
    "pushscan release --status [--json]";

// RunRelease passes this text through FillSettings before it becomes the help. The default of 300
// and the 30 s are plain text here, so they have to change together with kDefaultSeconds and
// kAnswerSeconds.
constexpr char kBody[] =
    R"(Asks the pushscan watch of this user (through its control socket,
$XDG_RUNTIME_DIR/pushscan/control) to hand the @MODEL@ over, as it does for
a press: the plug-in lets go of the device's interface 0, so that a scanning
program started by hand can use it. The device is taken back when COMMAND
ends, when the time runs out, or on --end.

With COMMAND, pushscan release runs it (without a shell) once the device is
handed over, waits for it, gives the device back and ends with COMMAND's
status (128 + N when a signal N ended it, 127 when it cannot be found, 126
when it cannot be run). Without COMMAND the device stays released until the
time runs out or `pushscan release --end`. With no pushscan watch running,
COMMAND just runs, and a note says so.

  --for SECONDS  the longest the device stays released: 1 to 86400 (default
                 300); watch takes it back then, even when COMMAND still runs
  --end          give the device back to watch now
  --status       say who holds the device now: watch, its action (and for how
                 long), a release (until when), another program (named), or
                 nobody; with no watch running, the programs that have the
                 device open, as /proc shows them
  --json         with --status: one JSON object with the fields watch (its
                 process, null when not running), holder (watch, action,
                 release, program or nobody), pid, name, seconds (how long the
                 action has run, or how long the release has left), until,
                 location, detail, and without a watch holders (pid, name,
                 location)
  -h, --help     show this text

It fails when watch refuses, does not answer within 30 s, or its socket is
in a folder that is not yours alone; --end fails with no watch running.
)";

// The letters are what reader.Key() gives to the switch in ReadOptions; a new option needs an
// entry here and a case there. The empty entry ends the table.
constexpr option kOptions[] = {{"for", required_argument, nullptr, 'f'},
                               {"end", no_argument, nullptr, 'e'},
                               {"status", no_argument, nullptr, 's'},
                               {"json", no_argument, nullptr, 'j'},
                               kHelpOption,
                               {}};

constexpr int kDefaultSeconds = 300;
// The limit given to every AskWatch call in this command, GiveBack's included, so a command's run
// can be followed by one more wait of this length.
constexpr double kAnswerSeconds = 30;

struct ReleaseOptions {
  int seconds = kDefaultSeconds;
  // Kept apart from seconds, which already holds the default: without it, `--end --for 300` would
  // look just like `--end`.
  bool forGiven = false;
  bool end = false;
  bool status = false;
  bool json = false;
  std::vector<const char*> command;
};

// Like ReadOptions, returns the exit status to end with, or nothing when the caller may go on.
// *seconds is written only for a value that passed.
std::optional<int> ParseSeconds(const CommandHelp& help, const char* text, int* seconds) {
  const std::optional<std::int32_t> value = ParseInt32(text);
  // A leading zero is refused even when the number would be in range: "60" passes, "060" does not.
  // The test for a missing value comes first because the next ones dereference it.
  if (!value || *value < 1 || *value > kMaxReleaseSeconds || text[0] == '0') {
    return UsageError(help, "--for takes whole seconds from 1 to " +
                                std::to_string(kMaxReleaseSeconds) + ", not '" + Printable(text) +
                                "'");
  }
  *seconds = *value;
  return std::nullopt;
}

std::optional<int> ReadOptions(int argc, char** argv, const CommandHelp& help, ReleaseOptions* o) {
  OptionReader reader(argc, argv, kOptions, help);
  while (reader.Next()) {
    switch (reader.Key()) {
      case 'f':
        if (std::optional<int> exit = ParseSeconds(help, reader.Value(), &o->seconds)) return exit;
        o->forGiven = true;
        break;
      case 'e': o->end = true; break;
      case 's': o->status = true; break;
      case 'j': o->json = true; break;
    }
  }
  // The loop also ends when the reader stops early, so this has to be asked before the operands
  // are used.
  if (reader.Stopped()) return reader.ExitCode();
  o->command = reader.Operands();
  // Checked before the next test, which can then name the one option that was given.
  if (o->end && o->status) return UsageError(help, "--end and --status do not go together");
  if ((o->end || o->status) && (o->forGiven || !o->command.empty())) {
    return UsageError(
        help, std::string(o->end ? "--end" : "--status") + " takes neither --for nor a COMMAND");
  }
  // This also refuses `--end --json`, since status is not set there.
  if (o->json && !o->status) return UsageError(help, "--json goes with --status");
  return std::nullopt;
}

// The local time seconds from now: "14:35:05", or with its date "2025-01-03 14:35:05".
std::string ClockIn(double seconds, bool withDate) {
  // Rounded, not cut: 59.6 seconds from now counts as 60. StatusSentence rounds the seconds left
  // the same way, so its clock time and its count agree.
  const std::time_t at = std::time(nullptr) + static_cast<std::time_t>(std::lround(seconds));
  std::tm local{};
  localtime_r(&at, &local);
  char text[32];
  if (withDate) {
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  } else {
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
  }
  return text;
}

std::string WatchText(pid_t pid) { return "pushscan watch (process " + std::to_string(pid) + ")"; }

// The name comes from another process, so it is escaped for the terminal. An empty name leaves the
// number alone: "process 412" instead of "process 412 (scanimage)".
std::string Process(pid_t pid, const std::string& name) {
  std::string text = "process " + std::to_string(pid);
  if (!name.empty()) text += " (" + Printable(name) + ")";
  return text;
}

// The device's node at location, or "" when it cannot be found.
std::string NodeAt(std::int32_t location) {
  // The kernel gives a device a new address when it is plugged in again, so the node is looked up
  // from the location each time and not kept.
  UsbDeviceAddress address{};
  if (FindUsbDeviceAddress(location, &address) != kUsbOk) return "";
  return DeviceNodePath(address.bus, address.address);
}

// Who has the device at location open, from /proc: a line for people and
// an entry a process in holders.
void FindHolders(std::int32_t location, std::string* text, Json* holders) {
  // Adds to text and holders and never clears them, so that StatusWithoutWatch can call it once
  // per attached device and collect the results in one pair.
  const std::string node = NodeAt(location);
  const std::vector<DeviceHolder> found =
      node.empty() ? std::vector<DeviceHolder>() : FindDeviceHolders(node);
  const std::string where = std::string("the ") + kModelName + " at " + LocationText(location);
  *text += found.empty() ? "nobody holds " + where + "\n"
                         : Printable(DescribeHolders(found)) + " " +
                               (found.size() == 1 ? "holds " : "hold ") + where + "\n";
  for (const DeviceHolder& holder : found) {
    // The name alone proves nothing, hence "may be". It is worth saying because this code runs
    // only after AskWatch found no watch to talk to.
    if (holder.name == "pushscan") {
      *text += "process " + std::to_string(holder.pid) +
               " may be a pushscan watch that takes no requests (one started without "
               "XDG_RUNTIME_DIR, or by another user)\n";
    }
    holders->push_back({{"pid", holder.pid},
                        {"name", JsonText(holder.name)},
                        {json_key::kLocation, LocationText(location)}});
  }
}

// With no watch running: who has each attached device open.
int StatusWithoutWatch(const CommandHelp& help, bool json) {
  std::vector<MakerInterface> interfaces;
  if (CollectMakerInterfaces(&interfaces) != kUsbOk) {
    return Failure(help,
                   "pushscan watch is not running, and the system's USB devices cannot be listed");
  }
  const std::vector<std::int32_t> locations = SupportedLocations(interfaces);
  std::string text = "pushscan watch is not running\n";
  if (locations.empty()) text += std::string("no ") + kModelName + " is attached\n";
  // Text and JSON are both collected in one pass over the devices; json only decides which of the
  // two is printed.
  Json holders = Json::array();
  for (std::int32_t location : locations) FindHolders(location, &text, &holders);
  if (!json) return WriteOut(help, text) ? kExitOk : kExitFailure;
  Json out;
  out["watch"] = nullptr;
  out["holder"] = holders.empty() ? "nobody" : "program";
  // pid and name repeat the first entry, in the same fields a running watch's answer uses; the
  // full list follows in holders. front() needs the list not to be empty.
  if (!holders.empty()) {
    out["pid"] = holders.front()["pid"];
    out["name"] = holders.front()["name"];
  }
  if (!locations.empty()) out[json_key::kLocation] = LocationText(locations.front());
  // Moved only now, because the fields above still read from it.
  out["holders"] = std::move(holders);
  return PrintJson(help, out) ? kExitOk : kExitFailure;
}

// Dereferences answer.status unchecked, as StatusJson does: the caller must have made sure that it
// is there, which RunStatus does.
std::string StatusSentence(const ControlAnswer& answer) {
  const ControlStatus& s = *answer.status;
  const std::string watch = WatchText(answer.watchPid);
  const std::string device = std::string("the ") + kModelName +
                             (s.location ? " at " + LocationText(*s.location) : std::string());
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f s", s.seconds);
  switch (s.holder) {
    case ControlHolder::kWatch: return watch + " holds " + device + " and watches for presses";
    case ControlHolder::kAction:
      return watch + " has handed " + device + " over to its action (" + Process(s.pid, "") +
             "), running for " + seconds;
    // With 90.4 s left at 14:00:00 this reads "until 14:01:30 (90 s left, for process 412)"; the
    // last part is left out when no process number came with the release.
    case ControlHolder::kRelease:
      return watch + " has released " + device + " until " + ClockIn(s.seconds, false) + " (" +
             std::to_string(std::lround(s.seconds)) + " s left" +
             (s.pid > 0 ? ", for " + Process(s.pid, "") : std::string()) + ")";
    case ControlHolder::kProgram:
      return (s.pid > 0 ? Process(s.pid, s.name) : std::string("another program")) + " holds " +
             device + "; " + watch + " waits to take it back";
    case ControlHolder::kNobody: return "nobody holds " + device + "; " + watch + " runs";
  }
  // Reached when holder is none of the values above.
  return watch + " runs";
}

// Only watch and holder are always written, watch as null without a positive process number. The
// other fields are left out when they have no value, so a reader must test for them.
Json StatusJson(const ControlAnswer& answer) {
  Json out;
  out["watch"] = answer.watchPid > 0 ? Json(answer.watchPid) : Json();
  const ControlStatus& s = *answer.status;
  out["holder"] = HolderWord(s.holder);
  if (s.pid > 0) out["pid"] = s.pid;
  if (!s.name.empty()) out["name"] = JsonText(s.name);
  if (s.holder == ControlHolder::kAction || s.holder == ControlHolder::kRelease) {
    out["seconds"] = s.seconds;
  }
  // With the date, unlike the sentence for people: a long release can end on the next day.
  if (s.holder == ControlHolder::kRelease) out["until"] = ClockIn(s.seconds, true);
  if (s.location) out[json_key::kLocation] = LocationText(*s.location);
  if (!s.detail.empty()) out["detail"] = JsonText(s.detail);
  return out;
}

int RunStatus(const CommandHelp& help, bool json) {
  // An ask left at its defaults serves as the status query; the release and end paths set kind
  // themselves.
  const ControlCall call = AskWatch(ControlAsk{}, kAnswerSeconds);
  if (call.status == ControlCallStatus::kNoRuntimeDir) {
    Note(help, call.error + ", so no pushscan watch can be asked");
  }
  if (call.status == ControlCallStatus::kNoWatch ||
      call.status == ControlCallStatus::kNoRuntimeDir) {
    return StatusWithoutWatch(help, json);
  }
  if (call.status != ControlCallStatus::kAnswered) return Failure(help, call.error);
  if (!call.answer.ok) {
    return Failure(help,
                   WatchText(call.answer.watchPid) + " refused: " + Printable(call.answer.error));
  }
  // An answer can be ok and still carry no status. Both formatters below dereference it, so this
  // test has to stay ahead of them.
  if (!call.answer.status)
    return Failure(help, WatchText(call.answer.watchPid) + " did not say who holds the device");
  if (json) return PrintJson(help, StatusJson(call.answer)) ? kExitOk : kExitFailure;
  std::string text = StatusSentence(call.answer) + "\n";
  if (!call.answer.status->detail.empty()) text += Printable(call.answer.status->detail) + "\n";
  return WriteOut(help, text) ? kExitOk : kExitFailure;
}

// The child being waited for, for the signals passed on to it.
volatile sig_atomic_t gChild = 0;

void PassOn(int signo) {
  // The test matters: kill with 0 would signal the whole process group, this process included.
  // kill is among the calls allowed in a signal handler.
  if (gChild > 0) kill(static_cast<pid_t>(gChild), signo);
}

// While COMMAND runs: SIGINT and SIGQUIT reach it from the terminal and are
// ignored here; SIGTERM and SIGHUP are passed on to it. Held until the child
// is known, so that none is lost; all as before afterwards.
class ChildSignals {
 public:
  ChildSignals() {
    struct sigaction ignore {
    }, pass{};
    ignore.sa_handler = SIG_IGN;
    // Installed without SA_RESTART, so a passed-on signal interrupts waitpid; the loop in RunChild
    // is there for that.
    pass.sa_handler = PassOn;
    sigaction(SIGINT, &ignore, &old_[0]);
    sigaction(SIGQUIT, &ignore, &old_[1]);
    sigset_t held;
    sigemptyset(&held);
    sigaddset(&held, SIGTERM);
    sigaddset(&held, SIGHUP);
    // Blocked before PassOn is installed. A SIGTERM that comes before the child's number is known
    // stays pending; otherwise PassOn would find gChild at 0 and drop it.
    sigprocmask(SIG_BLOCK, &held, &before_);
    sigaction(SIGTERM, &pass, &old_[2]);
    sigaction(SIGHUP, &pass, &old_[3]);
  }
  ~ChildSignals() {
    // Cleared before the mask is restored: a signal delivered from here on finds no child, and is
    // not sent to a number that has been waited for and may belong to another process.
    gChild = 0;
    sigprocmask(SIG_SETMASK, &before_, nullptr);
    for (int i = 0; i < 4; ++i) sigaction(kSignals[i], &old_[i], nullptr);
  }
  ChildSignals(const ChildSignals&) = delete;
  ChildSignals& operator=(const ChildSignals&) = delete;
  void Started(pid_t pid) {
    // Set before the mask is restored, since a pending signal is delivered during that call and
    // PassOn needs the number by then.
    gChild = pid;
    sigprocmask(SIG_SETMASK, &before_, nullptr);
  }

 private:
  // In the order of the indices the constructor gives old_: the destructor restores kSignals[i]
  // from old_[i], so the two must change together.
  static constexpr int kSignals[4] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
  struct sigaction old_[4]{};
  sigset_t before_{};
};

// COMMAND started with every signal at its default and none blocked; the error number.
int Spawn(const std::vector<const char*>& command, pid_t* pid) {
  std::vector<char*> argv;
  for (const char* arg : command) argv.push_back(const_cast<char*>(arg));
  argv.push_back(nullptr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // An ignored signal stays ignored across exec. ChildSignals ignores SIGINT and SIGQUIT at this
  // moment, so without this reset Ctrl-C would not end COMMAND. The empty mask does the same for
  // SIGTERM and SIGHUP, which are blocked here.
  for (int signo : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&defaults, signo);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // The mask and the defaults set above take effect only with these flags.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // Looks the program up in PATH and returns the error number itself instead of setting errno.
  // With no file actions the child shares stdin, stdout and stderr.
  const int error = posix_spawnp(pid, argv[0], nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  return error;
}

// Runs COMMAND and waits for it: its status as a shell gives it.
int RunChild(const CommandHelp& help, const std::vector<const char*>& command) {
  int status = 0;
  int error = 0;
  {
    // Lives only in this block, so the signals are as before when the failure is reported and the
    // status worked out.
    ChildSignals signals;
    pid_t pid = -1;
    error = Spawn(command, &pid);
    if (error == 0) {
      signals.Started(pid);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
  if (error != 0) {
    Failure(help, "cannot run " + Printable(command.front()) + ": " + std::strerror(error));
    // A command not found in PATH gives 127; other errors, such as a file without execute
    // permission, give 126.
    return error == ENOENT ? 127 : 126;
  }
  // A child ended by SIGTERM (15) gives 128 + 15 = 143; one that exits with 3 gives 3.
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// Gives the device back after COMMAND; a refusal (the time ran out first) is only noted.
void GiveBack(const CommandHelp& help) {
  ControlAsk ask;
  ask.kind = ControlRequestKind::kEnd;
  const ControlCall call = AskWatch(ask, kAnswerSeconds);
  if (call.status != ControlCallStatus::kAnswered) {
    Note(help, "the device could not be given back: " + call.error);
  } else if (!call.answer.ok) {
    Note(help, "giving the device back: " + WatchText(call.answer.watchPid) + " says " +
                   Printable(call.answer.error));
  }
}

int RunReleaseCommand(const CommandHelp& help, const ReleaseOptions& o) {
  ControlAsk ask;
  ask.kind = ControlRequestKind::kRelease;
  ask.seconds = o.seconds;
  ask.pid = getpid();  // watch may end the release once this process is gone
  const ControlCall call = AskWatch(ask, kAnswerSeconds);
  const std::string name = Printable(o.command.front());
  // Returns without GiveBack, since nothing was released.
  if (call.status == ControlCallStatus::kNoWatch ||
      call.status == ControlCallStatus::kNoRuntimeDir) {
    Note(help, (call.status == ControlCallStatus::kNoWatch
                    ? std::string("pushscan watch is not running")
                    : call.error + ", so no pushscan watch can be asked") +
                   "; running " + name + " as it is");
    return RunChild(help, o.command);
  }
  // From here on a failure means COMMAND is not run: a watch is there, but it did not hand the
  // device over.
  if (call.status != ControlCallStatus::kAnswered) return Failure(help, call.error);
  if (!call.answer.ok) {
    return Failure(help, WatchText(call.answer.watchPid) + " refused: " +
                             Printable(call.answer.error) + "; " + name + " was not run");
  }
  Note(help, WatchText(call.answer.watchPid) + " has released the " + kModelName + " for up to " +
                 std::to_string(o.seconds) + " s; running " + name);
  // The status is kept across GiveBack, which must wait until the child has ended.
  const int exit = RunChild(help, o.command);
  GiveBack(help);
  return exit;
}

int RunEnd(const CommandHelp& help) {
  ControlAsk ask;
  ask.kind = ControlRequestKind::kEnd;
  const ControlCall call = AskWatch(ask, kAnswerSeconds);
  // Only a missing watch gets this message; a missing runtime folder falls through to the next
  // test and is reported with the call's own error.
  if (call.status == ControlCallStatus::kNoWatch) {
    return Failure(help, "pushscan watch is not running; there is nothing to give back");
  }
  if (call.status != ControlCallStatus::kAnswered) return Failure(help, call.error);
  if (!call.answer.ok) {
    return Failure(help,
                   WatchText(call.answer.watchPid) + " refused: " + Printable(call.answer.error));
  }
  Note(help,
       "the " + std::string(kModelName) + " is given back to " + WatchText(call.answer.watchPid));
  const std::optional<ControlStatus>& status = call.answer.status;
  // Still a success: watch accepted the end of the release, but may have to wait, for instance
  // while another program has the device open.
  if (status && status->holder != ControlHolder::kWatch && !status->detail.empty()) {
    Note(help, Printable(status->detail));  // why watch does not watch again yet
  }
  return kExitOk;
}

// A release for a while, with no command to run.
int RunTimedRelease(const CommandHelp& help, const ReleaseOptions& o) {
  // No pid is set here, unlike in RunReleaseCommand: this process ends at once, and the release is
  // meant to outlast it.
  ControlAsk ask;
  ask.kind = ControlRequestKind::kRelease;
  ask.seconds = o.seconds;
  const ControlCall call = AskWatch(ask, kAnswerSeconds);
  if (call.status == ControlCallStatus::kNoWatch ||
      call.status == ControlCallStatus::kNoRuntimeDir) {
    Note(help, (call.status == ControlCallStatus::kNoWatch
                    ? std::string("pushscan watch is not running")
                    : call.error + ", so no pushscan watch can be asked") +
                   "; nothing was released");
    // Not a failure: with no watch to hold the device, there was nothing to ask for.
    return kExitOk;
  }
  if (call.status != ControlCallStatus::kAnswered) return Failure(help, call.error);
  if (!call.answer.ok) {
    return Failure(help,
                   WatchText(call.answer.watchPid) + " refused: " + Printable(call.answer.error));
  }
  // Watch may grant less than was asked; its answer tells how long.
  const std::optional<ControlStatus>& status = call.answer.status;
  // Asked for 300 s at 14:00:00 and granted 120, the note says 14:02:00. Without a release status
  // in the answer, the time asked for is used.
  const double seconds =
      status && status->holder == ControlHolder::kRelease ? status->seconds : o.seconds;
  Note(help, WatchText(call.answer.watchPid) + " has released the " + kModelName + " until " +
                 ClockIn(seconds, false) + "; `pushscan release --end` gives it back");
  return kExitOk;
}

}  // namespace

int RunRelease(int argc, char** argv) {
  // Kept in a variable of its own because help takes a pointer into it; body has to live as long
  // as help is used.
  const std::string body = FillSettings(kBody);
  const CommandHelp help = {"release", kSynopsis, body.c_str()};
  ReleaseOptions options;
  if (std::optional<int> exit = ReadOptions(argc, argv, help, &options)) return *exit;
  // ReadOptions has already refused --status or --end together with a command, so these tests
  // cannot hide one another.
  if (options.status) return RunStatus(help, options.json);
  if (options.end) return RunEnd(help);
  if (!options.command.empty()) return RunReleaseCommand(help, options);
  return RunTimedRelease(help, options);
}

}  // namespace pushscan::cli
