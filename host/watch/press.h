// One button press as pushscan watch reports it: the event file, the output line, the action's environment.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace pushscan::cli {

struct PressReport {
  std::uint32_t event;    // the plug-in's event code ('scan')
  std::int32_t location;  // the location the host watches
  std::string device;     // the event file's device name, or the build's model name
  std::int32_t port;      // the event file's port, or the location
  std::uint8_t eventData[32];
  std::string file;  // the event file, or empty when none was found
  std::time_t time;  // when the host took the press
};

// A press as the driver read it, for the core to decide on.
struct PressRead {
  PressReport report;
  bool found = false;                        // the press's event file was found
  std::vector<std::string> refusals;         // entries under its names that were refused, in words
  std::vector<std::string> deviceVariables;  // DeviceVariables of the press, for the action
};

// The press at location that the plug-in called back at callbackTime: the
// event file it wrote for it, found by its name and taken only when it is the
// effective user's alone (see FindPressFile), with every entry refused under
// those names. Without one the report has no file and zero event data.
PressRead ReadPress(std::uint32_t event, std::int32_t location, std::time_t callbackTime);

// The press the button would make, for --test-press: event byte 4 names button 1; no event file.
PressRead TestPress(std::int32_t location, std::time_t now);

// The four-character code as text ("scan"), or 0x-hex when it is not printable.
std::string EventName(std::uint32_t event);

// The output line, without its newline: words for people, or one JSON object
// with event, device, port, location, eventData, file and time.
std::string FormatPress(const PressReport& report, bool json);

// The press's variables for the action: PUSHSCAN_EVENT_FILE, PUSHSCAN_DEVICE,
// PUSHSCAN_PORT, PUSHSCAN_LOCATION and PUSHSCAN_EVENT_DATA (hex), as NAME=VALUE.
std::vector<std::string> PressVariables(const PressReport& report);

}  // namespace pushscan::cli
