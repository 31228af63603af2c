// pushscan scan beside a running pushscan watch: the watched device released for this scan, given back after.
#include "host/scan_command/watch_release.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "host/cli/printable.h"
#include "host/control/client.h"
#include "host/device/sane_usb_name.h"
#include "usb/device_probe.h"

namespace pushscan::cli {
namespace {

// A watch answers at once; a slow one must not hold a scan up long.
constexpr double kAnswerSeconds = 2.0;

// Whether the watch's device sits at bus:address.
bool WatchesDevice(const ControlAnswer& answer, std::uint8_t bus, std::uint8_t address) {
  if (!answer.status || !answer.status->location) return false;
  UsbDeviceAddress found{};
  return FindUsbDeviceAddress(*answer.status->location, &found) == kUsbOk && found.bus == bus &&
         found.address == address;
}

}  // namespace

int ReleaseSecondsFor(int stallSeconds) {
  return std::min(std::max(stallSeconds, 600), kMaxReleaseSeconds);
}

std::string WatchRelease::Ask(const std::string& deviceName, int seconds) {
  const char* action = std::getenv("PUSHSCAN_SANE_USB");
  if (action != nullptr && *action != '\0') return "";  // watch handed it over already
  std::uint8_t bus = 0, address = 0;
  if (!ParseSaneUsbName(deviceName, &bus, &address)) return "";
  ControlAsk status;
  const ControlCall asked = AskWatch(status, kAnswerSeconds);
  if (asked.status != ControlCallStatus::kAnswered || !WatchesDevice(asked.answer, bus, address))
    return "";
  ControlAsk release;
  release.kind = ControlRequestKind::kRelease;
  release.seconds = seconds;
  release.pid = getpid();
  const ControlCall call = AskWatch(release, kAnswerSeconds);
  const std::string watch =
      "pushscan watch (process " + std::to_string(asked.answer.watchPid) + ")";
  if (call.status != ControlCallStatus::kAnswered)
    return watch + " could not be asked to release the device: " + call.error;
  if (!call.answer.ok)
    return watch + " did not release the device: " + Printable(call.answer.error);
  released_ = true;
  return watch + " released the device for this scan";
}

void WatchRelease::End() {
  if (!released_) return;
  released_ = false;
  ControlAsk end;
  end.kind = ControlRequestKind::kEnd;
  AskWatch(end, kAnswerSeconds);  // not answered: watch takes it back once this process is gone
}

}  // namespace pushscan::cli
