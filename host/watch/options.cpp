// Options of pushscan watch: the getopt_long table, the help text and the values they give.
#include "host/watch/options.h"

#include <unistd.h>

#include <cstdint>
#include <string>

#include "host/cli/util.h"
#include "host/device/interfaces.h"
#include "host/watch/plugin.h"

namespace pushscan::cli {
namespace {

// WatchHelp pairs this with kBody; an option added to kWatchOptions has to be written into both by
// hand.
constexpr char kSynopsis[] =
    "pushscan watch [--plugin PATH] [--location ID] [--exec CMD] [--json] [--count N]\n"
    "               [--no-hotplug] [--no-wait] [--keep-device] [--action-timeout SECONDS]\n"
    "               [--test-press]";

// The names between @ signs are filled in by WatchHelp: FillSettings runs over the whole text
// first, then @PLUGIN@ is replaced there. Several numbers repeat what the code does and must
// change with it: the 5 s before SIGKILL is kKillGraceSeconds in handover.cpp, press code 1 is
// what RunTestPress puts into event byte 4, and the default of 0 for --action-timeout comes from
// WatchOptions. In the sample output line, port 19922944 is location 0x01300000 in decimal.
constexpr char kBody[] =
    R"help(Loads the plug-in module and lets it watch the @MODEL@ (USB @VENDOR@:@PRODUCT@):
every press of the device's scan button writes a push-scan event file in /tmp
and reaches pushscan, which prints one line on stdout and runs CMD. When the
device asks for it, the plug-in also sends it the ModeShift command and the
computer's clock. Messages for people go to stderr.

  --plugin PATH   the module to load (default: ../lib/pushscan/@PLUGIN@
                  beside this program, then the build tree's plugin/ folder)
  --location ID   the device's locationID, as `pushscan list` shows it (hex
                  such as 0x01300000, or decimal); default: the one supported
                  device attached, or, with none attached, the first one that
                  is plugged in; with several, pushscan says so and exits
  --exec CMD      run CMD through /bin/sh -c on every press (its stdout goes
                  to pushscan's stderr); it finds the press in its environment:
                    PUSHSCAN_EVENT_FILE   the event file (empty when none)
                    PUSHSCAN_DEVICE       the device's model name
                    PUSHSCAN_PORT         the port the event file names
                    PUSHSCAN_LOCATION     the locationID, as 0x01300000
                    PUSHSCAN_EVENT_DATA   the 32 event bytes, in hex
                    PUSHSCAN_PRESS_CODE   the press's button code (byte 4), decimal
                    PUSHSCAN_USB_BUS      the device's USB bus number, decimal
                    PUSHSCAN_USB_ADDRESS  its address on that bus, decimal
                    PUSHSCAN_SANE_USB     libusb:BBB:DDD, the end of the SANE
                                          name of its scanner
                  (read afresh at every press: a replug changes the address;
                  the press's data never becomes part of CMD's text)
  --keep-device   do not hand the device over: CMD runs without being waited
                  for while the plug-in keeps the device (for actions that do
                  not scan)
  --action-timeout SECONDS
                  end an action that runs longer: SIGTERM to its process
                  group, SIGKILL 5 s later; the device is then taken back
                  (default 0: an action may run as long as it likes)
  --test-press    run CMD once, now, with the environment of a press on the
                  attached device (no event file, press code 1), and end with
                  status 0 when it succeeded; the button is not needed.
                  Without --exec it runs the action the user unit runs:
                  ~/.config/pushscan/on-scan when that is executable, else
                  pushscan scan --notify --profile-for-press
  --json          print each press as one JSON object per line, with the
                  fields event, device, port, location, eventData, file, time
  --count N       stop after N presses (and their actions)
  --no-hotplug    do not follow the device: without it, pushscan stops the
                  plug-in when the device is unplugged and starts it again
                  when the device comes back, and says so on stderr; with
                  it, pushscan ends with status 1 once the device has left
  --no-wait       with no device attached, end with status 1 instead of
                  waiting for one to be plugged in
  -h, --help      show this text

Hand-over: a scanner program needs the device's interface 0, which the plug-in
holds while it watches. So on a press with --exec, pushscan prints the press,
stops the plug-in (releasing the device), runs CMD, waits for it to end, and
then starts the plug-in again; stderr says when the device is handed over and
taken back. One action runs at a time; presses while it runs are not seen. If
the device cannot be taken back, pushscan keeps trying (on hot-plug events and
every few seconds) and says why.

The output line of a press, without --json:
  2024-12-18 14:30:05 scan @MODEL@ location 0x01300000 port 19922944 data <64 hex digits> file /tmp/BTNE.20241218143005.plist

The plug-in takes a press only once it has waited at least one second, and
after each press it takes none for five seconds; pushscan keeps to those five
seconds across a hand-over, when the plug-in was started again after a short
action, and says so for a press it does not take. It watches nothing while
another model of the maker, or a second @MODEL@, is attached. If its worker
ends by itself (a failed read), pushscan starts it again after 1 s, 2 s, 4 s
... up to 60 s, and says so once.

When watching fails, stderr says why and what to do: no permission on the
device node (install the udev rule, which gives the user at the seat access
through uaccess), interface 0 held by another program (named when /proc shows
it), nothing at the location, nothing attached (pushscan waits for it).

SIGINT and SIGTERM stop the plug-in (and end a running action: SIGTERM, then
SIGKILL after 5 s) and end pushscan with status 0, as does the reader of
stdout going away. Status 1: the plug-in cannot be loaded or cannot watch the
device, or the device left under --no-hotplug.

Examples:
  pushscan watch --exec 'pushscan scan --notify'
  pushscan watch --keep-device --exec 'notify-send "scan from $PUSHSCAN_DEVICE"'
)help";

// The last field of each row is the key that Store switches on, so a new row needs its own letter
// and a case there. The empty row at the end is required: getopt_long reads the table until it
// meets one.
constexpr option kWatchOptions[] = {{"plugin", required_argument, nullptr, 'p'},
                                    {"location", required_argument, nullptr, 'l'},
                                    {"exec", required_argument, nullptr, 'e'},
                                    {"json", no_argument, nullptr, 'j'},
                                    {"count", required_argument, nullptr, 'c'},
                                    {"no-hotplug", no_argument, nullptr, 'H'},
                                    {"no-wait", no_argument, nullptr, 'W'},
                                    {"keep-device", no_argument, nullptr, 'k'},
                                    {"action-timeout", required_argument, nullptr, 't'},
                                    {"test-press", no_argument, nullptr, 'T'},
                                    kHelpOption,
                                    {}};

// A whole number from least to most.
std::optional<long> ParseNumber(const char* text, long least, long most) {
  // The text is read as a 32-bit number before the range is tested, so a limit above INT32_MAX
  // would have no effect. With the limits 0 and 86400, "86400" passes and "86401" gives nullopt,
  // the same result as text that is no number.
  std::optional<std::int32_t> value = ParseInt32(text);
  if (!value || *value < least || *value > most) return std::nullopt;
  return *value;
}

// One option with its value; a message when the value is wrong.
std::optional<std::string> Store(int key, const char* value, WatchOptions* o) {
  // An option without an argument has no value, and building a string from a null pointer is
  // undefined; hence the empty string in its place. The messages below quote this copy.
  const std::string typed = value != nullptr ? value : "";
  switch (key) {
    case 'p': o->plugin = typed; break;
    // An empty command is stored like any other here; ReadWatchOptions refuses it once all options
    // are read.
    case 'e': o->exec = typed; break;
    case 'j': o->json = true; break;
    case 'H': o->hotplug = false; break;
    case 'W': o->waitForDevice = false; break;
    case 'k': o->keepDevice = true; break;
    case 'T': o->testPress = true; break;
    case 'l':
      // A repeated option overwrites the earlier value, so the last one counts. Text that cannot
      // be parsed leaves location empty, but the message returned below ends the reading, so that
      // is not taken for "no location given".
      o->location = ParseLocation(value);
      if (!o->location)
        return "--location takes a locationID such as 0x01300000, not '" + typed + "'";
      break;
    case 'c': {
      // 0 is refused although it is the field's default: it means "never stop" inside
      // WatchOptions, and that is asked for by leaving --count out.
      std::optional<long> n = ParseNumber(value, 1, INT32_MAX);
      if (!n) return "--count takes a positive number, not '" + typed + "'";
      o->count = *n;
      break;
    }
    case 't': {
      // Here 0 is accepted, unlike for --count, and means no limit. The upper end, 86400 s, is one
      // day.
      std::optional<long> n = ParseNumber(value, 0, 86400);
      if (!n) {
        return "--action-timeout takes a number of seconds from 0 (no limit) to 86400, not '" +
               typed + "'";
      }
      o->actionTimeout = *n;
      break;
    }
  }
  return std::nullopt;
}

// The action the user unit runs: the user's on-scan, else a scan with the press's profile.
std::string DefaultAction() {
  char self[4096];
  // readlink writes no terminating zero, so the string below is built from the returned length.
  // The running binary's own path is used so that the action starts this same program, whatever
  // PATH holds; if the link cannot be read, the bare name is left for the shell to find.
  const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  const std::string program = length > 0 ? std::string(self, length) : std::string("pushscan");
  std::string quoted = "'";
  // Inside single quotes the shell takes everything literally except the quote itself, so each one
  // closes the string, adds an escaped quote and opens it again: /opt/it's/pushscan becomes
  // '/opt/it'\''s/pushscan'. Without this, a space or quote in the install path would break the
  // command.
  for (char c : program) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  // The shell expands the variables when the action runs, not here; $HOME/.config serves when
  // XDG_CONFIG_HOME is unset or empty. The -f test is needed beside -x because a directory can
  // pass -x as well. With exec the chosen program replaces the shell, so the action keeps one
  // process id and its exit status is the program's own.
  return "action=\"${XDG_CONFIG_HOME:-$HOME/.config}/pushscan/on-scan\"; "
         "if [ -f \"$action\" ] && [ -x \"$action\" ]; then exec \"$action\"; "
         "else exec " +
         quoted + " scan --notify --profile-for-press; fi";
}

}  // namespace

const CommandHelp& WatchHelp() {
  // Static because help.body points into this string: it must outlive every use of the returned
  // reference. Both statics are built once, on the first call, and body has to come before help.
  static const std::string body = [] {
    std::string text = FillSettings(kBody);
    const std::string mark = "@PLUGIN@";
    // Only the first mark is replaced, and one has to be there: with none, find gives npos and
    // replace throws std::out_of_range. A second @PLUGIN@ in kBody would be shown as it stands.
    text.replace(text.find(mark), mark.size(), kPluginFileName);
    return text;
  }();
  static const CommandHelp help = {"watch", kSynopsis, body.c_str()};
  return help;
}

std::optional<int> ReadWatchOptions(int argc, char** argv, WatchOptions* options) {
  *options = WatchOptions{};
  OptionReader reader(argc, argv, kWatchOptions, WatchHelp());
  while (reader.Next()) {
    // The first wrong value ends the reading with a usage error, and later options are not looked
    // at.
    if (std::optional<std::string> problem = Store(reader.Key(), reader.Value(), options)) {
      return UsageError(WatchHelp(), *problem);
    }
  }
  // Next also returns false when the reader has stopped early, for instance after showing the
  // help, so this has to be asked before the options are used or operands are checked.
  if (reader.Stopped()) return reader.ExitCode();
  if (std::optional<int> exit = reader.RefuseOperands()) return exit;
  // Checked before the default action is filled in, so --test-press with an empty --exec is an
  // error and does not fall back to DefaultAction.
  if (options->exec && options->exec->empty())
    return UsageError(WatchHelp(), "--exec needs a command");
  // What the user unit runs on a press is what a test press tries.
  if (options->testPress && !options->exec) options->exec = DefaultAction();
  return std::nullopt;
}

// The first character alone decides: a minus sign means a signed decimal, and all other text goes
// to ParseLocationId. The result is signed in both cases, so locations from 0x80000000 up are held
// as negative numbers: -2 has the same 32 bits as 0xFFFFFFFE.
std::optional<std::int32_t> ParseLocation(const char* text) {
  if (text != nullptr && *text == '-') return ParseInt32(text);
  return ParseLocationId(text);
}

}  // namespace pushscan::cli
