// Options of pushscan watch: the getopt_long table, the help text and the values they give.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/cli/options.h"

namespace pushscan::cli {

struct WatchOptions {
  std::string plugin;                    // empty: the module installed beside the binary
  std::optional<std::int32_t> location;  // none: the one supported device attached
  std::optional<std::string> exec;       // run through /bin/sh -c on every press
  bool json = false;
  long count = 0;  // stop after this many presses; 0: never
  bool hotplug = true;
  // Hand-over: the device is released for the action and taken back after it.
  bool keepDevice = false;    // --keep-device: the action is not waited for; the device stays held
  long actionTimeout = 0;     // seconds an action may run before it is ended; 0: no end
  bool waitForDevice = true;  // false (--no-wait): exit when no device is attached
  bool testPress = false;     // run the action once as for a press, without the button
};

// pushscan watch's help, with the build settings filled in.
const CommandHelp& WatchHelp();

// Reads argv (argv[0] is "watch") into *options: nullopt to go on, or the exit
// code when --help was shown or a usage error told.
std::optional<int> ReadWatchOptions(int argc, char** argv, WatchOptions* options);

// A locationID as given on the command line: hex (0x01300000) or decimal, the
// full unsigned 32-bit range or a negative decimal as event files write it.
std::optional<std::int32_t> ParseLocation(const char* text);

}  // namespace pushscan::cli
