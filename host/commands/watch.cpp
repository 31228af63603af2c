// pushscan watch: loads the plug-in, watches the device and acts on every button press.
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/device/interfaces.h"
#include "host/watch/driver.h"
#include "host/watch/options.h"
#include "host/watch/plugin.h"
#include "pushscan_config.h"

namespace pushscan::cli {
namespace {

// The one supported device attached, or a message naming `pushscan list`;
// *none tells that nothing is attached.
bool DefaultLocation(std::optional<std::int32_t>* location, bool* none, std::string* error) {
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
  *none = locations.empty();
  if (locations.empty()) {
    *error = std::string("no ") + kModelName + " is attached (see pushscan list)";
  } else {
    *error = std::string("several ") + kModelName +
             " devices are attached; choose one with --location" + " (see pushscan list)";
  }
  return false;
}

}  // namespace

int RunWatch(int argc, char** argv) {
  WatchOptions options;
  if (std::optional<int> exit = ReadWatchOptions(argc, argv, &options)) return *exit;
  const CommandHelp& help = WatchHelp();
  // A reader of stdout that goes away is noticed in the main loop, not by SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  PluginModule plugin;
  std::string error;
  if (!options.testPress && !LoadPlugin(options.plugin, &plugin, &error)) {
    return options.plugin.empty() ? Failure(help, error) : InputError(help, error);
  }
  std::optional<std::int32_t> location = options.location;
  bool noneAttached = false;
  if (!location && !DefaultLocation(&location, &noneAttached, &error) &&
      (!noneAttached || !options.waitForDevice || !options.hotplug || options.testPress)) {
    UnloadPlugin(&plugin);
    return Failure(help, error);
  }
  int exitCode = WatchDriver(options, plugin, location).Run();
  UnloadPlugin(&plugin);
  return exitCode;
}

}  // namespace pushscan::cli
