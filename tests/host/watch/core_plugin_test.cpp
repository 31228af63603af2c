// The watch core's plug-in and device as tables: the first Start, its failures, the worker's restarts, hot-plug, requests.
#include <string>
#include <vector>

#include "tests/host/watch/core_table.h"

namespace pushscan::cli::table {
namespace {

// Plays scripted events into the watch core and compares the actions it asks for, turned into
// words, with no device, plug-in or real clock behind them. Each Sequence pairs settings with rows
// of time, event and expected output, and Play steps one WatchState through the rows. A row
// therefore depends on those before it: a Start asked for in one may be answered by a
// PluginStartedEvent or a Refused in the next. Times are milliseconds, written by hand or worked
// out by Restarts, and have to agree with the timers that earlier rows arm.
const std::string kBack = "say " + Dev() + " is back; watching again";
// Expected with hot-plug events on, whether the unplug shows first as a DeviceEvent or as a
// WorkerEndedEvent{false}. With Hotplug::kOff the core ends instead, so that sequence spells out
// another message.
const std::string kLeft = "say " + Dev() + " left; waiting for it to come back";
// Expected when watch had to wait for its first device, because no location was set or because the
// first Start found nothing attached. Once a device has been watched, its return gives kBack
// instead.
const std::string kPluggedIn = "say " + Dev() + " is plugged in; watching it";

// With no location, Begin has nothing to start, and the place to watch has to come from an
// arrival.
WatchSettings Waiting() {
  // HandOver calls the change after filling in its own values, so the reset undoes kHere and
  // leaves exec and pluginPath set.
  return HandOver([](WatchSettings& s) { s.location.reset(); });
}

// A worker that fails its read after each of lives (ms) from its Start, and
// the back-off pushscan says each time.
std::vector<Row> Restarts(const std::vector<std::pair<Millis, int>>& lives) {
  std::vector<Row> rows;
  // The time at which the running worker was started. It begins at 0 to match the
  // PluginStartedEvent that Watching puts at 0 ms, so these rows belong directly behind Watching's
  // two.
  Millis now = 0;
  for (const auto& [life, backoff] : lives) {
    now += life;
    // The pair {500, 1} fails at 500 and is retried at 500 + 1 * 1000 = 1500; a following {500, 2}
    // fails at 2000 and is retried at 4000.
    const Millis again = now + backoff * 1000;
    // The timer stands before the stop because Play compares whole lists, order included. The true
    // goes with a failed read that is retried; for false the table expects the device to be
    // treated as gone.
    rows.push_back({now,
                    WorkerEndedEvent{true},
                    {"timer " + std::to_string(again), "stop",
                     "say watching " + Dev() +
                         " ended: a read from the device failed; starting it "
                         "again in " +
                         std::to_string(backoff) + " s"}});
    // The timer fires exactly when it was armed for. The Start and its success share that
    // millisecond but take two rows, since the core asks for the Start in one step and learns its
    // result in another.
    rows.push_back({again, TimerEvent{}, {Start()}});
    rows.push_back({again, PluginStartedEvent{}, {"say watching " + Dev() + " again"}});
    // The next life counts from the restart, not from the failure. Otherwise the second failure
    // would fall at 1000, before the timer due at 1500.
    now = again;
  }
  return rows;
}

// Holds no state: Play makes a new WatchState for each sequence, so none sees what another left
// behind.
class PluginTable : public ::testing::TestWithParam<Sequence> {};

// A mismatch is reported with its row and time but does not stop the sequence. Later rows run on
// from whatever state the core reached, so read the first failure first. An empty expected list is
// a check too: the event must ask for nothing.
TEST_P(PluginTable, EventsInActionsOut) { Play(GetParam()); }

// In the restart sequence the wait doubles up to 32 s, then stays at 60 s; the ninth worker runs
// from 187000 to 247001, and that life of 60001 ms brings the wait back to 1 s. A 30 s release
// asked for at 1000 arms 31000, and the status at 1500 rounds the remaining 29.5 s up to 30. Names
// must stay distinct after TestName has turned punctuation and spaces into underscores, because
// GoogleTest refuses duplicates.
INSTANTIATE_TEST_SUITE_P(
    WatchCorePlugin, PluginTable,
    ::testing::Values(
        Sequence{"an attachment problem is noted at the start and again only when it changes",
                 HandOver(),
                 {{0, Begin(Hotplug::kOk, "more than one KR6350 is attached"), {Start()}},
                  {0,
                   PluginStartedEvent{},
                   {"say watching " + Dev() + " (plug-in /p.so)",
                    "say note: more than one KR6350 is attached; the plug-in watches nothing"}},
                  {100, Arrived(0x01500000, kProductId, "more than one KR6350 is attached"), {}},
                  {200, Left(0x01500000, ""), {}},
                  {300,
                   Arrived(0x01500000, kProductId + 1, "another model is attached"),
                   {"say note: another model is attached; presses are not reported while it is "
                    "so"}}}},
        Sequence{
            "with no device yet, the first supported one to arrive is watched",
            Waiting(),
            {{0, Begin(), {"say no " + Model() + " is attached; waiting for one to be plugged in"}},
             {100, Arrived(0x01500000, kProductId + 1), {}},
             {200, Arrived(kHere, kProductId), {Start()}},
             {200, PluginStartedEvent{}, {kPluggedIn}}}},
        Sequence{"with no device and no hot-plug events, watch cannot wait",
                 Waiting(),
                 {{0,
                   Begin(Hotplug::kOff),
                   {"say no " + Model() +
                        " is attached, and without hot-plug events pushscan cannot wait for one",
                    "end 1 flush"}}}},
        Sequence{"hot-plug events that cannot be had are noted",
                 HandOver(),
                 {{0,
                   Begin(Hotplug::kUnsupported),
                   {"say note: this system gives no hot-plug events; after an unplug, restart "
                    "pushscan",
                    Start()}}}},
        Sequence{"hot-plug events that cannot be followed are noted",
                 HandOver(),
                 {{0,
                   Begin(Hotplug::kFailed),
                   {"say note: hot-plug events cannot be followed; after an unplug, restart "
                    "pushscan",
                    Start()}}}},
        Sequence{"a first Start refused by what the user must mend ends watch",
                 HandOver(),
                 {{0, Begin(), {Start()}},
                  {0,
                   Refused("no permission to open it"),
                   {"say no permission to open it", "end 1 flush"}}}},
        Sequence{"a first Start with nothing attached waits for the device",
                 HandOver(),
                 {{0, Begin(), {Start()}},
                  {0,
                   Refused("no KR6350 is attached at 0x01300000", false),
                   {"say no KR6350 is attached at 0x01300000",
                    "say waiting for the " + Model() + " to be plugged in"}},
                  {900, Arrived(), {Start()}},
                  {900, PluginStartedEvent{}, {kPluggedIn}}}},
        Sequence{"--no-wait: a first Start with nothing attached ends watch",
                 HandOver([](WatchSettings& s) { s.waitForDevice = false; }),
                 {{0, Begin(), {Start()}},
                  {0, Refused("nothing here", false), {"say nothing here", "end 1 flush"}}}},
        Sequence{"--no-hotplug: a first Start with nothing attached ends watch",
                 HandOver(),
                 {{0, Begin(Hotplug::kOff), {Start()}},
                  {0, Refused("nothing here", false), {"say nothing here", "end 1 flush"}}}},
        Sequence{"an unplug stops the plug-in, a replug starts it again", HandOver(),
                 Watching({{5000, Left(), {"stop", kLeft}},
                           {5100, Left(), {}},
                           {6000, Arrived(), {Start()}},
                           {6000, PluginStartedEvent{}, {kBack}}})},
        Sequence{"a replug whose Start fails is retried", HandOver(),
                 Watching({{5000, Left(), {"stop", kLeft}},
                           {6000, Arrived(), {Start()}},
                           {6000, Refused("busy"), {"timer 7000", "say busy; trying again"}},
                           {7000, TimerEvent{}, {Start()}},
                           {7000, PluginStartedEvent{}, {"say watching " + Dev() + " again"}}})},
        Sequence{"the worker's restarts back off 1, 2, 4 ... 60 s", HandOver(),
                 Watching(Restarts({{500, 1},
                                    {500, 2},
                                    {500, 4},
                                    {500, 8},
                                    {500, 16},
                                    {500, 32},
                                    {500, 60},
                                    {500, 60},
                                    {60001, 1},
                                    {500, 2}}))},
        Sequence{"a worker that ended with the unplug waits for the replug", HandOver(),
                 Watching({{5000, WorkerEndedEvent{false}, {"stop", kLeft}},
                           {5050, Left(), {}},
                           {6000, Arrived(), {Start()}},
                           {6000, PluginStartedEvent{}, {kBack}}})},
        Sequence{"--no-hotplug: the device leaving ends watch with status 1", HandOver(),
                 Watching({{5000,
                            WorkerEndedEvent{false},
                            {"stop",
                             "say " + Dev() +
                                 " left; without hot-plug events pushscan cannot follow it, so it "
                                 "ends",
                             "end 1 flush"}}},
                          Hotplug::kOff)},
        Sequence{"a signal with no action ends watch at once", HandOver(),
                 Watching({{5000, SignalEvent{SIGTERM}, {"stop", "end 0"}}})},
        Sequence{"dropped output lines are counted; a reader gone ends watch", HandOver(),
                 Watching({{1000,
                            OutputCaughtUpEvent{1},
                            {"say note: 1 output line was dropped while standard output was not "
                             "read"}},
                           {2000,
                            OutputCaughtUpEvent{3},
                            {"say note: 3 output lines were dropped while standard output was not "
                             "read"}},
                           {3000, OutputGoneEvent{}, {"stop", "end 0 flush"}}})},
        Sequence{
            "a release stops the plug-in until its time runs out", HandOver(),
            Watching(
                {{1000,
                  RequestEvent{1, RequestKind::kRelease, 30},
                  {"timer 31000", "stop", "say the " + Model() + " is released for 30 s, as asked",
                   "answer ok released for 30 s"}},
                 {1500,
                  RequestEvent{2, RequestKind::kStatus},
                  {"answer ok the " + Model() + " is released for 30 s more"}},
                 {2000, Arrived(), {}},
                 {31000, TimerEvent{}, {Start()}},
                 {31000, PluginStartedEvent{}, {"say " + Dev() + " is taken back; watching again"}},
                 {31500, RequestEvent{3, RequestKind::kStatus}, {"answer ok watching " + Dev()}}})},
        Sequence{
            "a release given back early; what cannot be released is refused", HandOver(),
            Join({Watching({{500,
                             RequestEvent{1, RequestKind::kGiveBack},
                             {"answer no the " + Model() + " is not released"}},
                            {600,
                             RequestEvent{2, RequestKind::kRelease, 0},
                             {"answer no a release takes a number of seconds above 0"}},
                            {1000,
                             RequestEvent{3, RequestKind::kRelease, 60},
                             {"timer 61000", "stop",
                              "say the " + Model() + " is released for 60 s, as asked",
                              "answer ok released for 60 s"}},
                            {2000,
                             RequestEvent{4, RequestKind::kGiveBack},
                             {"timer none", "answer ok taking the " + Model() + " back", Start()}},
                            {2000,
                             PluginStartedEvent{},
                             {"say " + Dev() + " is taken back; watching again"}}}),
                  HandedOver(9000),
                  {{9100,
                    RequestEvent{5, RequestKind::kRelease, 10},
                    {"answer no the " + Model() + " is with the action (process 4242)"}},
                   {9200,
                    RequestEvent{6, RequestKind::kStatus},
                    {"answer ok the " + Model() +
                     " is handed over to the action (process 4242)"}}}})}),
    TestName);

}  // namespace
}  // namespace pushscan::cli::table
