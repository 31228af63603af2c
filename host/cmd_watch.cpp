// pushscan watch: loads the plug-in, watches the device and acts on every button press.
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/list_interfaces.h"
#include "host/watch_loop.h"
#include "host/watch_options.h"
#include "host/watch_plugin.h"
#include "pushscan_config.h"

namespace pushscan::cli {
namespace {

// Sets up the watch command; the watching itself is done by Watcher. RunWatch parses the options,
// settles which device location to use, loads the plug-in module and runs a Watcher on it until
// that returns an exit code. When no location is given, DefaultLocation looks for a single
// supported device, and an empty location is passed on if pushscan may wait for one. A test press
// takes a shorter way that loads no module. The module has to stay loaded for as long as the
// Watcher exists.
constexpr char kWatchHelp[] = R"help(usage: pushscan watch [--plugin PATH] [--location ID] [--exec CMD] [--json]
                      [--count N] [--no-hotplug] [--no-wait] [--keep-device]
                      [--action-timeout SECONDS] [--test-press]

Loads the plug-in module and lets it watch the @MODEL@ (USB @VENDOR@:@PRODUCT@):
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
  --exec CMD      run CMD through /bin/sh -c on every press; it finds the
                  press in its environment:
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
                  end an action that runs longer (default 600): SIGTERM to
                  its process group, SIGKILL 5 s later; the device is then
                  taken back
  --test-press    run CMD once, now, with the environment of a press on the
                  attached device (no event file), and exit with 0 when it
                  succeeded; the button is not needed
  --json          print each press as one JSON object per line, with the
                  fields event, device, port, location, eventData, file, time
  --count N       stop after N presses (and their actions)
  --no-hotplug    do not follow the device: without it, pushscan stops the
                  plug-in when the device is unplugged and starts it again
                  when the device comes back, and says so on stderr; with
                  it, pushscan ends with status 1 once the device has left
  --no-wait       with no device attached, exit with status 1 instead of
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
after each press it takes none for five seconds. It watches nothing while
another model of the maker, or a second @MODEL@, is attached.

When watching fails, stderr says why and what to do: no permission on the
device node (install the udev rule, which gives the desktop user access
through uaccess), interface 0 held by another program (named when /proc shows
it), nothing at the location, nothing attached (pushscan waits for it).

SIGINT and SIGTERM stop the plug-in (and end a running action: SIGTERM, then
SIGKILL after 5 s) and end pushscan with status 0, as does the reader of
stdout going away.
Exit status: 0 done, 1 the plug-in cannot be loaded or cannot watch the device,
or the device left under --no-hotplug, 2 bad options.

Examples:
  pushscan watch --exec 'scanimage -d "$(scanimage -f "%d%n" | grep ":$PUSHSCAN_SANE_USB$")" > scan.pnm'
  pushscan watch --keep-device --exec 'notify-send "scan from $PUSHSCAN_DEVICE"'
)help";

// Completes the help in two steps: FillSettings handles the shared marks, and the module's file
// name is put in here. The help literal uses the delimiter "help" because its first example
// contains a parenthesis followed by a quote, which would end a plain raw string early.
std::string WatchHelp() {
  std::string text = FillSettings(kWatchHelp);
  const std::string mark = "@PLUGIN@";
  // Replaces one occurrence, the only one in the text. The mark has to be there: if find gave
  // npos, replace would throw std::out_of_range. So a change to the help must keep @PLUGIN@, and
  // FillSettings must leave it in place.
  text.replace(text.find(mark), mark.size(), kPluginFileName);
  return text;
}

// The one supported device attached, or a message naming `pushscan list`;
// *none tells that nothing is attached.
bool DefaultLocation(std::optional<std::int32_t>* location, bool* none, std::string* error) {
  // There are three ways to fail: the listing fails, nothing is attached, or several devices are.
  // Only the second sets *none to true, since that is the one case where waiting for a device can
  // help.
  std::vector<MakerInterface> interfaces;
  if (CollectMakerInterfaces(&interfaces) != kUsbOk) {
    *error = "the system's USB devices cannot be listed";
    // *none is not written on this path, so the caller must start it at false. Otherwise a failed
    // listing would look like an empty bus and lead to waiting.
    return false;
  }
  std::vector<std::int32_t> locations = SupportedLocations(interfaces);
  // The choice is made only when there is exactly one candidate. With two devices, picking the
  // first would depend on the order in which the system lists them.
  if (locations.size() == 1) {
    *location = locations.front();
    return true;
  }
  *none = locations.empty();
  // The text is set even when the caller goes on to wait; RunWatch prints it only if it gives up.
  if (locations.empty()) {
    *error = std::string("no ") + kModelName + " is attached (see pushscan list)";
  } else {
    *error = std::string("several ") + kModelName + " devices are attached; choose one with --location" +
             " (see pushscan list)";
  }
  return false;
}

}  // namespace

// Each stage that fails ends the command before the next one starts: options, then location, then
// module. Bad options give status 2 and a location that cannot be settled gives 1.
int RunWatch(int argc, char** argv) {
  WatchOptions options;
  std::string error;
  if (!ParseWatchOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "pushscan watch: %s (see pushscan watch --help)\n", error.c_str());
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(WatchHelp().c_str(), stdout);
    return kExitOk;
  }
  // A reader of stdout that goes away is noticed in the main loop, not by SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  // A location from the command line is taken as given, without checking here that a device is
  // there. DefaultLocation is asked only when it is missing.
  std::optional<std::int32_t> location = options.location;
  bool noneAttached = false;
  if (!location && !DefaultLocation(&location, &noneAttached, &error)) {
    // Going on without a location needs all of these: nothing attached, waiting allowed, hot-plug
    // followed, and no test press. For example, --no-hotplug with nothing attached ends here with
    // status 1, because no plug-in event would be followed. Several attached devices also end
    // here, whatever the options say, because noneAttached is then false.
    if (!noneAttached || !options.waitForDevice || !options.hotplug || options.testPress) {
      std::fprintf(stderr, "pushscan watch: %s\n", error.c_str());
      return kExitFailure;
    }
  }
  // A test press runs the action without the button, so the Watcher gets an empty PluginModule and
  // there is nothing to unload afterwards.
  if (options.testPress) return Watcher(options, PluginModule{}, location).RunTestPress();
  PluginModule plugin;
  if (!LoadPlugin(options.plugin, &plugin, &error)) {
    std::fprintf(stderr, "pushscan watch: %s\n", error.c_str());
    // A module path the user gave with --plugin counts as a bad option, status 2. When the default
    // module does not load, the command line is not at fault and the status is 1.
    return options.plugin.empty() ? kExitFailure : kExitUsage;
  }
  // The Watcher is a temporary that is destroyed at the end of this statement, before UnloadPlugin
  // runs. Giving it a name in this scope would move its destructor after the unload, when the
  // module's code may be gone.
  int exitCode = Watcher(options, plugin, location).Run();
  UnloadPlugin(&plugin);
  return exitCode;
}

}  // namespace pushscan::cli
