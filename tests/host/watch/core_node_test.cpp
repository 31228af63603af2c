// The watch core's hand-over to a program that opened the device's node itself, as tables.
#include <string>
#include <vector>

#include "tests/host/watch/core_table.h"

namespace pushscan::cli::table {
namespace {

// Said together with the stop, when the opener is first seen; a second opener during the hand-over
// adds no line.
const std::string kOpened =
    "say process 77 (scanimage) opened the " + Model() + "; handing it over until it lets go";
// Names the process that began the hand-over. In the grace row process 78 is the last to open the
// node, yet the line still says 77.
const std::string kLetGo = "say process 77 (scanimage) let go; watching again";
// Comes only once the plug-in has started again, a step after the line above.
const std::string kTaken = "say " + Dev() + " is taken back; watching again";

// The program name is the same for each pid, so only the number tells two openers apart in the
// expected lines.
NodeOpenedEvent Opened(pid_t pid = 77) { return {pid, "scanimage"}; }

class NodeTable : public ::testing::TestWithParam<Sequence> {};

TEST_P(NodeTable, EventsInActionsOut) { Play(GetParam()); }

// A free node starts a 1 s grace and not the take-back itself: free at 4000 sets the timer to
// 5000, and the start follows when it fires. An open at 2500 cancels the timer set for 3000, and
// the next free at 6000 sets 7000. While the action holds the device, opens and frees are ignored,
// since the action's exit decides the take-back. SIGTERM ends watch directly here, because there
// is no action of its own to end first.
INSTANTIATE_TEST_SUITE_P(
    WatchCoreNode, NodeTable,
    ::testing::Values(
        Sequence{"a program that opens the node gets it and watch takes it back 1 s after",
                 HandOver(),
                 Watching({{1000, Opened(), {"stop", kOpened}},
                           {4000, NodeFreeEvent{}, {"timer 5000"}},
                           {5000, TimerEvent{}, {kLetGo, Start()}},
                           {5000, PluginStartedEvent{}, {kTaken}}})},
        Sequence{"an open in the grace keeps the device handed over", HandOver(),
                 Watching({{1000, Opened(), {"stop", kOpened}},
                           {2000, NodeFreeEvent{}, {"timer 3000"}},
                           {2500, Opened(78), {"timer none"}},
                           {6000, NodeFreeEvent{}, {"timer 7000"}},
                           {7000, TimerEvent{}, {kLetGo, Start()}}})},
        Sequence{"a second opener while handed over changes nothing", HandOver(),
                 Watching({{1000, Opened(), {"stop", kOpened}}, {1500, Opened(78), {}}})},
        Sequence{"an open while the action holds the device is not a hand-over", HandOver(),
                 Join({Watching({}),
                       HandedOver(1000),
                       {{1500, Opened(), {}}, {2000, NodeFreeEvent{}, {}}}})},
        Sequence{"a free node that was never handed over starts nothing", HandOver(),
                 Watching({{1000, NodeFreeEvent{}, {}}})},
        Sequence{"a take-back that fails is retried", HandOver(),
                 Watching({{1000, Opened(), {"stop", kOpened}},
                           {2000, NodeFreeEvent{}, {"timer 3000"}},
                           {3000, TimerEvent{}, {kLetGo, Start()}},
                           {3000,
                            Refused("interface 0 is held"),
                            {"timer 4000", "say interface 0 is held; trying again"}}})},
        Sequence{"SIGTERM while handed over ends watch at once", HandOver(),
                 Watching({{1000, Opened(), {"stop", kOpened}},
                           {2000, SignalEvent{SIGTERM}, {"end 0"}}})}),
    TestName);

}  // namespace
}  // namespace pushscan::cli::table
