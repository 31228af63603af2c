// The watch core's hand-over as tables: the press, the action, its end or its ending, the device taken back.
#include <string>
#include <vector>

#include "host/watch/action.h"
#include "tests/host/watch/core_table.h"

namespace pushscan::cli::table {
namespace {

// Expected when the first take-back succeeds. After failed tries the line is "watching ... again",
// and after a replug "is back". Failed tries wait 1, 2, 4 and again 4 s: refusals at 2000, 3000,
// 5000 and 9000 set the timer to 3000, 5000, 9000 and 13000. The reason is said only the first
// time while it stays the same.
const std::string kTaken = "say " + Dev() + " is taken back; watching again";

// Each sequence becomes a test of its own. The rows also pin down the end action: a signal gives
// "end 0" without flush, while the press count, a lost reader of stdout and a test press end with
// flush. A test press whose action exits with 3 or cannot start gives end 1, and one that exits
// with 0 gives end 0.
class HandOverTable : public ::testing::TestWithParam<Sequence> {};

// Times are milliseconds on one clock, and the length said at an action's end is counted from the
// hand-over: handed over at 2000 and exited at 8300 gives 6.3. Take-back always waits for the
// action's exit. A device that leaves or arrives before that causes no action at all.
TEST_P(HandOverTable, EventsInActionsOut) { Play(GetParam()); }

// Ending an action is two steps: TERM with a timer 5 s ahead, then KILL when it fires. A signal at
// 3000 sets 8000; a second signal sends KILL at once. "timer none" is expected only while that
// timer is still pending, so the action that dies at 8010 has none. The quiet period runs from the
// last press taken: after one at 1000, those at 3000 and 5999 are dropped without extending it,
// and 6000 is accepted. The 4.999 s is said as 4.9, cut and not rounded.
INSTANTIATE_TEST_SUITE_P(
    WatchCoreHandOver, HandOverTable,
    ::testing::Values(
        Sequence{"the action runs and the device is taken back", HandOver(),
                 Join({Watching({}), HandedOver(2000),
                       {{8300, Exited(0), {Ended("exited with status 0", "6.3"), Start()}},
                        {8400, PluginStartedEvent{}, {kTaken}}}})},
        Sequence{"a take-back that fails is retried after 1, 2, 4 and 4 s, said once",
                 HandOver(),
                 Join({Watching({}), HandedOver(1000),
                       {{2000, Exited(0), {Ended("exited with status 0", "1.0"), Start()}},
                        {2000, Refused("interface 0 is held"),
                         {"timer 3000", "say interface 0 is held; trying again"}},
                        {3000, TimerEvent{}, {Start()}},
                        {3000, Refused("interface 0 is held"), {"timer 5000"}},
                        {5000, TimerEvent{}, {Start()}},
                        {5000, Refused("interface 0 is held"), {"timer 9000"}},
                        {9000, TimerEvent{}, {Start()}},
                        {9000, Refused("interface 0 is held"), {"timer 13000"}},
                        {13000, TimerEvent{}, {Start()}},
                        {13000, PluginStartedEvent{}, {"say watching " + Dev() + " again"}}}})},
        Sequence{"an unplug and a replug during the action change nothing until it ends",
                 HandOver(),
                 Join({Watching({}), HandedOver(1000),
                       {{2500, Left(), {}},
                        {3000, Arrived(), {}},
                        {4000, Exited(0), {Ended("exited with status 0", "3.0"), Start()}},
                        {4000, PluginStartedEvent{}, {kTaken}}}})},
        Sequence{"a device still away after the action is taken when it comes back", HandOver(),
                 Join({Watching({}), HandedOver(1000),
                       {{2500, Left(), {}},
                        {4000, Exited(0), {Ended("exited with status 0", "3.0"), Start()}},
                        {4000, Refused("no KR6350 here"),
                         {"timer 5000", "say no KR6350 here; trying again"}},
                        {4500, Arrived(), {"timer none", Start()}},
                        {4500, PluginStartedEvent{}, {"say " + Dev() + " is back; watching again"}}}})},
        Sequence{"SIGTERM ends the action, SIGKILL 5 s later, and watch without a take-back",
                 HandOver(),
                 Join({Watching({}), HandedOver(1000),
                       {{3000,
                         SignalEvent{SIGTERM},
                         {"timer 8000",
                          "say pushscan was asked to stop; ending the action (process 4242)",
                          "signal 4242 TERM"}},
                        {8000,
                         TimerEvent{},
                         {"say the action (process 4242) did not end on SIGTERM; killing it",
                          "signal 4242 KILL"}},
                        {8010, Killed(SIGKILL), {Ended(DescribeEnd(SIGKILL), "7.0"), "end 0"}}}})},
        Sequence{"a second signal kills the action at once", HandOver(),
                 Join({Watching({}), HandedOver(1000),
                       {{2000,
                         SignalEvent{SIGINT},
                         {"timer 7000",
                          "say pushscan was asked to stop; ending the action (process 4242)",
                          "signal 4242 TERM"}},
                        {2500, SignalEvent{SIGTERM}, {"signal 4242 KILL"}},
                        {2600, Killed(SIGKILL), {"timer none", Ended(DescribeEnd(SIGKILL), "1.6"),
                                                 "end 0"}}}})},
        Sequence{"--count: after the last action watch ends without taking the device back",
                 HandOver([](WatchSettings& s) { s.count = 1; }),
                 Join({Watching({}), HandedOver(1000),
                       {{2000, Exited(0), {Ended("exited with status 0", "1.0"), "end 0 flush"}}}})},
        Sequence{"--count without an action: the last press ends watch",
                 HandOver([](WatchSettings& s) {
                   // With no action to run, a press is only printed and the plug-in keeps the
                   // device, so the first press expects neither stop nor run.
                   s.exec.reset();
                   // The second press reaches the count and ends watch. It comes 6 s after the
                   // first, outside the 5 s quiet period; a closer one would be dropped and not
                   // counted.
                   s.count = 2;
                 }),
                 Watching({{1000, Press(), {"print /tmp/BTNE.1.plist"}},
                           {7000, Press("/tmp/BTNE.2.plist"),
                            {"print /tmp/BTNE.2.plist", "stop", "end 0 flush"}}})},
        Sequence{"--keep-device runs the action without waiting; a failure is said",
                 HandOver([](WatchSettings& s) { s.keepDevice = true; }),
                 Watching({{1000, Press(), {"print /tmp/BTNE.1.plist", "run scan"}},
                           {1000, Spawned(77), {}},
                           {1100, Press("/tmp/BTNE.2.plist"), {"print /tmp/BTNE.2.plist", "run scan"}},
                           {1100, ActionFailedEvent{"cannot start the action: no memory"},
                            {"say cannot start the action: no memory"}},
                           {1500, Exited(3, 77), {"say the action (process 77) exited with status 3"}},
                           {1600, Exited(0, 78), {}}})},
        Sequence{"an action that cannot start: the device is taken back", HandOver(),
                 Watching({{1000, Press(), {"print /tmp/BTNE.1.plist", "stop", "run scan"}},
                           {1000, ActionFailedEvent{"cannot start the action: no memory"},
                            {"say cannot start the action: no memory", Start()}},
                           {1000, PluginStartedEvent{}, {kTaken}}})},
        Sequence{"--test-press: the action once; its status is watch's",
                 HandOver([](WatchSettings& s) { s.testPress = true; }),
                 {{0, Begin(Hotplug::kOff), {}},
                  {0, Press(""), {"print -", "run scan"}},
                  {0, Spawned(), {}},
                  {1000, Exited(3), {Ended("exited with status 3", "1.0"), "end 1 flush"}}}},
        Sequence{"--test-press whose action succeeds",
                 HandOver([](WatchSettings& s) { s.testPress = true; }),
                 {{0, Begin(Hotplug::kOff), {}},
                  {0, Press(""), {"print -", "run scan"}},
                  {0, Spawned(), {}},
                  {500, Exited(0), {Ended("exited with status 0", "0.5"), "end 0 flush"}}}},
        Sequence{"--test-press whose action cannot start",
                 HandOver([](WatchSettings& s) { s.testPress = true; }),
                 {{0, Begin(Hotplug::kOff), {}},
                  {0, Press(""), {"print -", "run scan"}},
                  {0, ActionFailedEvent{"cannot start the action: no memory"},
                   {"say cannot start the action: no memory", "end 1 flush"}}}},
        Sequence{"the quiet period holds across a hand-over", HandOver(),
                 Join({Watching({}), HandedOver(1000),
                       {{1500, Exited(0), {Ended("exited with status 0", "0.5"), Start()}},
                        {1600, PluginStartedEvent{}, {kTaken}},
                        {3000, Press("/tmp/BTNE.2.plist"),
                         {"say a press 2.0 s after the last one is not taken (the quiet period is "
                          "5 s)"}},
                        {5999, Press("/tmp/BTNE.3.plist"),
                         {"say a press 4.9 s after the last one is not taken (the quiet period is "
                          "5 s)"}},
                        {6000, Press("/tmp/BTNE.4.plist"),
                         {"print /tmp/BTNE.4.plist", "stop", "run scan"}}}})},
        Sequence{"--action-timeout N: SIGTERM after N s, SIGKILL 5 s later, then the take-back",
                 HandOver([](WatchSettings& s) { s.actionTimeout = 1000; }),
                 Join({Watching({}),
                       {{2000, Press(), {"print /tmp/BTNE.1.plist", "stop", "run scan"}},
                        {2000, Spawned(),
                         {"timer 3000",
                          "say the " + Model() + " is handed over to the action (process 4242)"}},
                        {3000,
                         TimerEvent{},
                         {"timer 8000",
                          "say the action (process 4242) ran longer than 1 s (--action-timeout); "
                          "ending it",
                          "signal 4242 TERM"}},
                        {3100, Killed(SIGTERM),
                         {"timer none", Ended(DescribeEnd(SIGTERM), "1.1"), Start()}},
                        {3100, PluginStartedEvent{}, {kTaken}}}})},
        Sequence{"--action-timeout 0: an action runs as long as it likes", HandOver(),
                 Join({Watching({}), HandedOver(1000),
                       {{90000000, Exited(0), {Ended("exited with status 0", "89999.0"), Start()}}}})},
        Sequence{"the reader of stdout leaving ends the action first", HandOver(),
                 Join({Watching({}), HandedOver(1000),
                       {{2000,
                         OutputGoneEvent{},
                         {"timer 7000", "say pushscan is ending; ending the action (process 4242)",
                          "signal 4242 TERM"}},
                        {2100, Killed(SIGTERM),
                         {"timer none", Ended(DescribeEnd(SIGTERM), "1.1"), "end 0 flush"}}}})},
        Sequence{"refused event files are said, escaped, and the press still counts", HandOver(),
                 Watching({{1000,
                            [] {
                              // An empty path stands for a press with no event file: it is printed
                              // as "-", and the hand-over goes on as usual.
                              PressEvent press = Press("");
                              // The hex escape ends at '[', which is no hex digit, so the text
                              // holds one real escape byte. The expected line has it as the four
                              // visible characters \x1b, which keeps a file name from sending
                              // control sequences to the terminal.
                              press.press.refusals = {"refused /tmp/\x1b[2J as this press's file"};
                              return press;
                            }(),
                            {"say refused /tmp/\\x1b[2J as this press's file",
                             "say no event file was found for this press", "print -", "stop",
                             "run scan"}}})}),
    TestName);

// Checks the variables passed to the action: inherited values that the press sets anew are
// replaced, not kept beside the new ones.
TEST(WatchCoreEnvironment, PushscansOwnWithThePressAndTheDeviceInPlaceOfEarlierValues) {
  WatchSettings settings = HandOver();
  // Two of these are out of date on purpose. PUSHSCAN_EVENT_FILE is set again by the core itself,
  // and PUSHSCAN_USB_BUS by the press's device variables, so both ways of replacing a value are
  // covered. HOME and PATH must come through in their order.
  settings.environment = {"HOME=/h", "PUSHSCAN_EVENT_FILE=stale", "PUSHSCAN_USB_BUS=9", "PATH=/b"};
  WatchState state = NewWatchState(settings);
  // Set by hand in place of the start events that the tables play first, so that a single Step
  // takes the press.
  state.watching = true;
  PressEvent press = Press();
  // Only the byte at index 4 differs from zero. The data is written as two hex digits a byte in
  // order of offset, so it must show up as 01 in the fifth pair; a shifted or reversed dump would
  // fail.
  press.press.report.eventData[4] = 1;
  // These follow the core's own variables in the result. The bus is 1 here against 9 in the
  // inherited list, so the comparison shows which of the two survived.
  press.press.deviceVariables = {"PUSHSCAN_USB_BUS=1", "PUSHSCAN_PRESS_CODE=1"};
  // The state is moved into Step and must not be used afterwards; what the core decided is read
  // from the result.
  StepResult result = Step(std::move(state), press, 1000);
  // The three are print, stop and run, in that order. The assertion stops the test before the
  // index 2 below could reach past the end of a shorter list.
  ASSERT_EQ(result.actions.size(), 3u);
  // Vectors compare element by element, so the order is part of the check: inherited values first,
  // then the core's own, then the device's. A leftover PUSHSCAN_USB_BUS=9 would make the list
  // longer and fail it.
  EXPECT_EQ(result.actions[2].environment,
            (std::vector<std::string>{"HOME=/h", "PATH=/b", "PUSHSCAN_EVENT_FILE=/tmp/BTNE.1.plist",
                                      "PUSHSCAN_DEVICE=" + Model(),
                                      "PUSHSCAN_PORT=" + std::to_string(kHere),
                                      "PUSHSCAN_LOCATION=0x01300000",
                                      "PUSHSCAN_EVENT_DATA=00000000010000000000000000000000"
                                      "00000000000000000000000000000000",
                                      "PUSHSCAN_USB_BUS=1", "PUSHSCAN_PRESS_CODE=1"}));
}

}  // namespace
}  // namespace pushscan::cli::table
