// pushscan-emulate: the supported device emulated beneath libusb, around a command under test.
#include <sys/prctl.h>

#include <cstdio>
#include <string>

#include "emulator/src/child_process.h"
#include "emulator/src/emulation.h"
#include "emulator/src/options.h"
#include "pushscan_config.h"

int main(int argc, char** argv) {
  using namespace pushscan::emulator;
  EmulatorOptions options;
  std::string error;
  if (!ParseEmulatorOptions(argc, argv, &options, &error)) {
    std::fprintf(stderr, "pushscan-emulate: %s (see pushscan-emulate --help)\n", error.c_str());
    return 2;
  }
  if (options.help) {
    std::fputs(EmulatorUsage(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("pushscan-emulate %s (emulates the %s, USB %04x:%04x)\n", pushscan::kVersion,
                pushscan::kModelName, pushscan::kVendorId, pushscan::kProductId);
    return 0;
  }
  // The preload sleeps after every ioctl; a fine timer slack halves the round trip.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  // The testbed's own uevents need the preload in this process too.
  if (!PreloadIsLoaded()) {
    std::fprintf(stderr, "pushscan-emulate: %s is not loaded; run with LD_PRELOAD=%s\n",
                 kPreloadLibrary, kPreloadLibrary);
    return 1;
  }
  Emulation emulation(std::move(options));
  return emulation.Run();
}
