// The emulated device's timeline: the options' one-off actions in time order.
#include "emulator/src/timeline.h"

#include <algorithm>

namespace pushscan::emulator {

// The actions are gathered kind by kind and sorted at the end; the stable sort keeps equal presses
// in command-line order.
std::vector<TimedAction> BuildTimeline(const EmulatorOptions& options) {
  std::vector<TimedAction> timeline;
  for (const ScriptedPress& press : options.pressAt)
    timeline.push_back({press.at, DeviceAction::kPress, press.button});
  for (double at : options.requestAt) timeline.push_back({at, DeviceAction::kRequest});
  if (options.unplugAt) timeline.push_back({*options.unplugAt, DeviceAction::kUnplug});
  for (double at : options.failReadAt) timeline.push_back({at, DeviceAction::kFailRead});
  if (options.replugAt) timeline.push_back({*options.replugAt, DeviceAction::kReplug});
  // Plugging in for the first time is the same action as plugging in again; CheckCombination keeps
  // the two options apart.
  if (options.plugAt) timeline.push_back({*options.plugAt, DeviceAction::kReplug});
  if (options.duration) timeline.push_back({*options.duration, DeviceAction::kStop});
  std::stable_sort(timeline.begin(), timeline.end(),
                   [](const TimedAction& a, const TimedAction& b) {
                     // Ties follow the order of the DeviceAction enumerators, so reordering them
                     // changes behaviour: a press and an unplug both at 3 run press first.
                     return a.at < b.at || (a.at == b.at && a.action < b.action);
                   });
  return timeline;
}

}  // namespace pushscan::emulator
