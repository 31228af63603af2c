// The watch core's first Start finding the device held by another process: it waits, names the holder once, then watches.
#include <string>
#include <vector>

#include "tests/host/watch/core_table.h"

namespace pushscan::cli::table {
namespace {

// The refusal's own words. The core must repeat them unchanged after "say", so the same constant
// serves as input and as expected output.
const std::string kHeld = "interface 0 of " + Dev() + " is held by a scan (process 77)";
// Said once, after the first busy refusal; later refusals by the same holder only set the timer.
const std::string kWaiting = "say waiting for the " + Model() + " to be free";
const std::string kWatching = "say watching " + Dev() + " (plug-in /p.so)";

// A refused start with the busy flag set. The flag makes the difference: it brings the waiting
// line, or the end of watch under --no-wait.
PluginFailedEvent Held(std::string why = kHeld) {
  PluginFailedEvent event = Refused(std::move(why));
  event.busy = true;
  return event;
}

class BusyTable : public ::testing::TestWithParam<Sequence> {};

// Each step gives a time in milliseconds, an event and the full list of actions expected, in
// order.
TEST_P(BusyTable, EventsInActionsOut) { Play(GetParam()); }

// Timer actions carry the absolute time at which they fire, not a delay. The refusals at 0, 1000
// and 3000 set 1000, 3000 and 5000, so the waits are 1, 2 and 2 s. A refusal with a different text
// is said again, but without a second waiting line and without resetting the wait. A successful
// start does reset it: in the last row the worker fails at 1500 and the timer is set to 2500, 1 s
// later and not 2.
INSTANTIATE_TEST_SUITE_P(
    WatchCoreBusy, BusyTable,
    ::testing::Values(
        Sequence{"a held device is waited for, the holder named once, then watched",
                 HandOver(),
                 {{0, Begin(), {Start()}},
                  {0, Held(), {"timer 1000", "say " + kHeld, kWaiting}},
                  {1000, TimerEvent{}, {Start()}},
                  {1000, Held(), {"timer 3000"}},
                  {3000, TimerEvent{}, {Start()}},
                  {3000, Held(), {"timer 5000"}},
                  {5000, TimerEvent{}, {Start()}},
                  {5000, PluginStartedEvent{}, {kWatching}}}},
        Sequence{"another holder is named when it takes over",
                 HandOver(),
                 {{0, Begin(), {Start()}},
                  {0, Held(), {"timer 1000", "say " + kHeld, kWaiting}},
                  {1000, TimerEvent{}, {Start()}},
                  {1000,
                   Held("held by process 78 (scanimage)"),
                   {"timer 3000", "say held by process 78 (scanimage)"}}}},
        Sequence{"without hot-plug events a held device is still waited for",
                 HandOver(),
                 {{0, Begin(Hotplug::kOff), {Start()}},
                  {0, Held(), {"timer 1000", "say " + kHeld, kWaiting}}}},
        Sequence{"--no-wait: a held device ends watch",
                 HandOver([](WatchSettings& s) { s.waitForDevice = false; }),
                 {{0, Begin(), {Start()}}, {0, Held(), {"say " + kHeld, "end 1 flush"}}}},
        Sequence{"a signal while waiting ends watch",
                 HandOver(),
                 {{0, Begin(), {Start()}},
                  {0, Held(), {"timer 1000", "say " + kHeld, kWaiting}},
                  {500, SignalEvent{SIGTERM}, {"timer none", "end 0"}}}},
        Sequence{"the back-off after the wait starts afresh when the worker fails",
                 HandOver(),
                 {{0, Begin(), {Start()}},
                  {0, Held(), {"timer 1000", "say " + kHeld, kWaiting}},
                  {1000, TimerEvent{}, {Start()}},
                  {1000, PluginStartedEvent{}, {kWatching}},
                  {1500,
                   WorkerEndedEvent{true},
                   {"timer 2500", "stop",
                    "say watching " + Dev() +
                        " ended: a read from the device failed; starting it again in 1 s"}}}}),
    TestName);

}  // namespace
}  // namespace pushscan::cli::table
