// pushscan watch: loads the plug-in, watches the device and acts on every button press.
#include <cstdio>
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

constexpr char kWatchHelp[] = R"(usage: pushscan watch [--plugin PATH] [--location ID] [--exec CMD] [--json]
                      [--count N] [--no-hotplug]

Loads the plug-in module and lets it watch the @MODEL@ (USB @VENDOR@:@PRODUCT@):
every press of the device's scan button writes a push-scan event file in /tmp
and reaches pushscan, which prints one line on stdout and runs CMD. When the
device asks for it, the plug-in also sends it the ModeShift command and the
computer's clock. Messages for people go to stderr.

  --plugin PATH   the module to load (default: ../lib/pushscan/@PLUGIN@
                  beside this program, then the build tree's plugin/ folder)
  --location ID   the device's locationID, as `pushscan list` shows it (hex
                  such as 0x01300000, or decimal); default: the one supported
                  device attached; with none or several, pushscan says so
                  and exits
  --exec CMD      run CMD through /bin/sh -c on every press, without waiting
                  for it; it finds the press in its environment:
                    PUSHSCAN_EVENT_FILE  the event file (empty when none)
                    PUSHSCAN_DEVICE      the device's model name
                    PUSHSCAN_PORT        the port the event file names
                    PUSHSCAN_LOCATION    the locationID, as 0x01300000
                    PUSHSCAN_EVENT_DATA  the 32 event bytes, in hex
                  (the press's data never becomes part of CMD's text)
  --json          print each press as one JSON object per line, with the
                  fields event, device, port, location, eventData, file, time
  --count N       stop after N presses
  --no-hotplug    do not follow the device: without it, pushscan stops the
                  plug-in when the device is unplugged and starts it again
                  when the device comes back, and says so on stderr
  -h, --help      show this text

The output line of a press, without --json:
  2024-12-18 14:30:05 scan @MODEL@ location 0x01300000 port 19922944 data <64 hex digits> file /tmp/BTNE.20241218143005.plist

The plug-in takes a press only once it has waited at least one second, and
after each press it takes none for five seconds. It watches nothing while
another model of the maker, or a second @MODEL@, is attached.

SIGINT and SIGTERM stop the plug-in and end pushscan with status 0.
Exit status: 0 done, 1 the plug-in cannot be loaded or cannot watch the device,
2 bad options.

Example:
  pushscan watch --exec 'notify-send "scan from $PUSHSCAN_DEVICE"'
)";

std::string WatchHelp() {
  std::string text = FillSettings(kWatchHelp);
  const std::string mark = "@PLUGIN@";
  text.replace(text.find(mark), mark.size(), kPluginFileName);
  return text;
}

// The one supported device attached, or a message naming `pushscan list`.
bool DefaultLocation(std::int32_t* location, std::string* error) {
  std::vector<MakerInterface> interfaces;
  if (CollectMakerInterfaces(&interfaces) != kUsbOk) {
    *error = "the system's USB devices cannot be listed";
    return false;
  }
  std::vector<std::int32_t> locations = SupportedLocations(interfaces);
  if (locations.size() == 1) {
    *location = locations.front();
    return true;
  }
  if (locations.empty()) {
    *error = std::string("no ") + kModelName + " is attached (see pushscan list)";
  } else {
    *error = std::string("several ") + kModelName + " devices are attached; choose one with --location" +
             " (see pushscan list)";
  }
  return false;
}

}  // namespace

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
  PluginModule plugin;
  if (!LoadPlugin(options.plugin, &plugin, &error)) {
    std::fprintf(stderr, "pushscan watch: %s\n", error.c_str());
    return options.plugin.empty() ? kExitFailure : kExitUsage;
  }
  std::int32_t location = 0;
  if (options.location) {
    location = *options.location;
  } else if (!DefaultLocation(&location, &error)) {
    std::fprintf(stderr, "pushscan watch: %s\n", error.c_str());
    UnloadPlugin(&plugin);
    return kExitFailure;
  }
  int exitCode = Watcher(options, plugin, location).Run();
  UnloadPlugin(&plugin);
  return exitCode;
}

}  // namespace pushscan::cli
