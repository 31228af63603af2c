// The emulated device's timeline: which scripted action happens at which second.
#pragma once

#include <cstdint>
#include <vector>

#include "emulator/src/options.h"

namespace pushscan::emulator {

enum class DeviceAction { kPress, kRequest, kFailRead, kUnplug, kReplug, kStop };

struct TimedAction {
  double at;  // seconds from the start
  DeviceAction action;
  std::uint8_t button = model::kDefaultButton;  // kPress: the button code
};

// The one-off actions of the options in time order; actions due at the same
// second keep the order press, request, failed read, unplug, replug, stop. Periodic presses
// (--press-every) are not listed: they repeat until the end.
std::vector<TimedAction> BuildTimeline(const EmulatorOptions& options);

}  // namespace pushscan::emulator
