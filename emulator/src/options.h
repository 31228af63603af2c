// Command-line options of pushscan-emulate: what the emulated device does and when.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "emulator/model/device_model.h"

namespace pushscan::emulator {

using model::AnswerKind;

// A message of the computer after which the device unplugs itself before it answers.
enum class UnplugTrigger { kNever, kModeShift, kClock };

// A press of --press-at: when, and the button code its status packet carries in byte 4.
struct ScriptedPress {
  double at;  // seconds from the start
  std::uint8_t button = model::kDefaultButton;
  bool operator==(const ScriptedPress&) const = default;
};

struct EmulatorOptions {
  std::vector<ScriptedPress> pressAt;
  std::vector<double> requestAt;  // seconds from the start
  double pressEvery = 0;          // 0: no periodic presses
  double pressAfterWait = 0;      // >0: a press waits until the interrupt read has waited this long
  AnswerKind answer = AnswerKind::kAccept;
  std::string refuseDetail;  // the detail of an "NG" answer (kRefuse only)
  bool clockReply = true;    // false: clock packets are taken but never answered
  int floodRequests = 1;     // request packets sent back to back for each request
  UnplugTrigger unplugOn = UnplugTrigger::kNever;
  std::optional<double> unplugAt;
  std::optional<double> replugAt;
  std::optional<double> plugAt;    // the device is absent until then
  std::vector<double> failReadAt;  // the waiting interrupt read fails (not an unplug)
  std::optional<double> duration;
  bool secondDevice = false;
  bool otherModel = false;
  bool interactive = false;
  bool timestamps = false;  // stamp each status packet handed to the host
  bool help = false;
  bool version = false;
  std::vector<std::string> command;  // what runs under the emulation, after "--"
};

// Parses argv[1..argc-1]. Returns true with *options filled, or false with a
// message for people in *error.
bool ParseEmulatorOptions(int argc, char** argv, EmulatorOptions* options, std::string* error);

// The text of --help.
const char* EmulatorUsage();

}  // namespace pushscan::emulator
