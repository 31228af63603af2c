// One button press as pushscan watch reports it: the event file, the output line, the action's environment.
#include "host/watch/press.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "eventfile/eventfile.h"
#include "host/cli/json_writer.h"
#include "host/cli/util.h"
#include "host/device/interfaces.h"
#include "host/press/press_file.h"
#include "plugin/plugin.h"
#include "pushscan_config.h"

namespace pushscan::cli {
namespace {

// "2024-12-18T14:30:05+01:00", or with spaces for people: "2024-12-18 14:30:05".
std::string LocalTime(std::time_t time, bool iso) {
  std::tm local{};
  localtime_r(&time, &local);
  char text[40];
  if (!iso) {
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
  }
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  std::string result = text;
  // %z writes the offset without a colon: in a 24-character text ending in +0100 the colon goes in
  // at index 22.
  if (result.size() >= 5) result.insert(result.size() - 2, ":");  // +0100 -> +01:00
  return result;
}

// The 32 bytes, shared by the output line and the action's variables so that both show the same
// text.
std::string DataHex(const PressReport& report) {
  return ToHex(report.eventData, sizeof report.eventData);
}

}  // namespace

// The report is first filled with what holds without an event file: the model name as device, the
// location as port, zero data. A file that is found then overwrites those fields.
PressRead ReadPress(std::uint32_t event, std::int32_t location, std::time_t callbackTime) {
  PressRead read;
  read.report = PressReport{event, location, kModelName, location, {}, "", callbackTime};
  PressFile found = FindPressFile(kEventDirectory, geteuid(), location, callbackTime);
  // Taken before the early return, so refused entries are reported even when no file was accepted.
  read.refusals = std::move(found.refusals);
  read.found = found.found;
  if (!found.found) return read;
  const EventFileRecord& record = found.record;
  read.report.device = record.deviceName;
  read.report.port = record.port;
  std::memcpy(read.report.eventData, record.eventData, sizeof read.report.eventData);
  read.report.file = record.path;
  return read;
}

PressRead TestPress(std::int32_t location, std::time_t now) {
  PressRead read;
  read.report = PressReport{kScanEvent, location, kModelName, location, {}, "", now};
  read.report.eventData[4] = 1;
  // Set although file stays empty: a caller that needs a path must test file, not found.
  read.found = true;
  return read;
}

// Reads the code from its highest byte down: 0x7363616e gives 's', 'c', 'a', 'n'. One byte outside
// 0x21 to 0x7E turns the whole code into hex, so 0x00000041 becomes "0x00000041", not "A". Space
// is excluded too, which keeps the name one word in the plain output line.
std::string EventName(std::uint32_t event) {
  std::string name;
  for (int shift = 24; shift >= 0; shift -= 8) {
    char c = static_cast<char>((event >> shift) & 0xFF);
    if (c < 0x21 || c > 0x7E) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "0x%08x", static_cast<unsigned>(event));
      return hex;
    }
    name += c;
  }
  return name;
}

std::string FormatPress(const PressReport& r, bool json) {
  if (!json) {
    return LocalTime(r.time, false) + " " + EventName(r.event) + " " + r.device + " location " +
           LocationText(r.location) + " port " + std::to_string(r.port) + " data " + DataHex(r) +
           " file " + (r.file.empty() ? "none" : r.file);
  }
  Json line;
  line["event"] = JsonText(EventName(r.event));
  line[json_key::kDevice] = JsonText(r.device);
  // The port is a JSON number while the location is text, as in the plain line.
  line[json_key::kPort] = r.port;
  line[json_key::kLocation] = LocationText(r.location);
  line[json_key::kEventData] = DataHex(r);
  // A missing file is an empty Json value here, not the word "none", which could be taken for a
  // path.
  line[json_key::kFile] = r.file.empty() ? Json() : JsonText(r.file);
  line[json_key::kTime] = LocalTime(r.time, true);
  return JsonLine(line);
}

// With no event file PUSHSCAN_EVENT_FILE is still passed, but empty: an action must test for
// empty, not for unset.
std::vector<std::string> PressVariables(const PressReport& r) {
  return {"PUSHSCAN_EVENT_FILE=" + r.file, "PUSHSCAN_DEVICE=" + r.device,
          "PUSHSCAN_PORT=" + std::to_string(r.port),
          "PUSHSCAN_LOCATION=" + LocationText(r.location), "PUSHSCAN_EVENT_DATA=" + DataHex(r)};
}

}  // namespace pushscan::cli
