// The watch core's answers to the control socket: a release tied to a process, its end, and who holds the device.
#include <string>
#include <vector>

#include "tests/host/watch/core_table.h"

namespace pushscan::cli::table {
namespace {

// Checks releases that are tied to a process, and the holder report that goes with an answer. The
// helpers build requests as they would come from process 77 of user 1000; the table plays them
// through Play, which compares words only. HolderAfter covers what those words leave out: it
// replays rows, asks for the status and hands back the report for the test to check field by
// field.
RequestEvent Release(int id, long seconds, pid_t pid) {
  RequestEvent event{id, RequestKind::kRelease, seconds, pid};
  // The process the release is for is also the one asking; the messages name the two separately.
  event.asker = pid;
  event.uid = 1000;
  return event;
}
// Asks as process 77, the one the releases here are for, so a give-back is reported as coming from
// it.
RequestEvent Ask(int id, RequestKind kind) {
  RequestEvent event{id, kind};
  event.asker = 77;
  event.uid = 1000;
  return event;
}
// The pid is matched against the release in force: Gone(78) during 77's release changes nothing,
// nor does Gone(77) once that release is over.
RequestEvent Gone(pid_t pid) { return RequestEvent{0, RequestKind::kHolderGone, 0, pid}; }

// Fits Release(1, 600, 77) alone; another pid or length needs its own text.
const std::string kReleased77 = "say the " + Model() +
                                " is released for process 77 (pushscan release) for 600 s, as "
                                "asked by process 77 (user 1000)";

class RequestTable : public ::testing::TestWithParam<Sequence> {};

TEST_P(RequestTable, EventsInActionsOut) { Play(GetParam()); }

// A release of 600 s asked for at 1000 arms 1000 + 600 * 1000 = 601000, and an early end has to
// disarm it with "timer none". A give-back ends the release even if the Start after it fails, so
// the one at 1600 is refused while the retry is still due at 2500.
INSTANTIATE_TEST_SUITE_P(
    WatchCoreRequest, RequestTable,
    ::testing::Values(
        Sequence{
            "a release for a process ends with it; a press right after is taken", HandOver(),
            Join({Watching({{1000,
                             Release(1, 600, 77),
                             {"timer 601000", "stop", kReleased77,
                              "answer ok released for process 77 (pushscan release) for 600 s"}},
                            {1500, Gone(78), {}},
                            {2000,
                             Gone(77),
                             {"timer none",
                              "say process 77, released the " + Model() +
                                  " was for, has ended; taking it back",
                              Start()}},
                            {2000,
                             PluginStartedEvent{},
                             {"say " + Dev() + " is taken back; watching again"}},
                            {2500, Gone(77), {}}}),
                  HandedOver(2500)})},
        Sequence{
            "a release ended by its asker; a later end is refused", HandOver(),
            Watching({{1000,
                       Release(1, 600, 77),
                       {"timer 601000", "stop", kReleased77,
                        "answer ok released for process 77 (pushscan release) for 600 s"}},
                      {1500,
                       Ask(2, RequestKind::kGiveBack),
                       {"timer none",
                        "say the " + Model() +
                            " is given back by process 77 (user 1000); taking it back",
                        "answer ok taking the " + Model() + " back", Start()}},
                      {1500,
                       Refused("busy: process 99 (scanprog) holds it"),
                       {"timer 2500", "say busy: process 99 (scanprog) holds it; trying again"}},
                      {1600,
                       Ask(3, RequestKind::kGiveBack),
                       {"answer no the " + Model() + " is not released"}},
                      {2500, TimerEvent{}, {Start()}},
                      {2500, PluginStartedEvent{}, {"say watching " + Dev() + " again"}}})},
        Sequence{"no release while the device is with the action", HandOver(),
                 Join({Watching({}),
                       HandedOver(1000),
                       {{1100,
                         Release(1, 600, 77),
                         {"answer no the " + Model() + " is with the action (process 4242)"}}}})}),
    TestName);

// Every answer says who holds the device, for pushscan release --status.
HolderReport HolderAfter(std::vector<Row> rows, Millis at) {
  WatchState state = NewWatchState(HandOver());
  // The expected output of the rows is ignored here, which is why callers may leave it empty.
  for (const Row& row : rows) state = Step(std::move(state), row.event, row.at).state;
  for (const WatchAction& action : Step(state, Ask(9, RequestKind::kStatus), at).actions) {
    if (action.kind == ActionKind::kAnswer) return action.holder;
  }
  // Without an answer the caller gets a default report, and its own comparisons have to notice.
  return {};
}

TEST(WatchCoreHolder, EachAnswerNamesTheHolder) {
  const HolderReport watch = HolderAfter(Watching({}), 10);
  EXPECT_EQ(watch.holder, "watch");
  EXPECT_EQ(watch.location, kHere);

  const HolderReport action = HolderAfter(Join({Watching({}), HandedOver(1000)}), 3500);
  EXPECT_EQ(action.holder, "action");
  EXPECT_EQ(action.pid, kPid);
  // For an action ms is the time since the hand-over: 3500 - 1000.
  EXPECT_EQ(action.ms, 2500);

  const HolderReport release = HolderAfter(Watching({{1000, Release(1, 60, 77), {}}}), 11000);
  EXPECT_EQ(release.holder, "release");
  EXPECT_EQ(release.pid, 77);
  // For a release ms is the time left: it ends at 1000 + 60000 = 61000, and the question comes at
  // 11000.
  EXPECT_EQ(release.ms, 50000);

  // Taking the device back after a release failed: the Start's diagnosis names who has it.
  const HolderReport program =
      HolderAfter(Watching({{1000, Release(1, 60, 77), {}},
                            {1500, Ask(2, RequestKind::kGiveBack), {}},
                            {1500, Refused("busy: process 99 (scanprog) holds it"), {}}}),
                  1600);
  EXPECT_EQ(program.holder, "program");
  EXPECT_EQ(program.detail, "busy: process 99 (scanprog) holds it; trying again");

  // The device leaves before the Start has been answered, so nothing holds it.
  const HolderReport nobody = HolderAfter({{0, Begin(), {}}, {0, Left(), {}}}, 10);
  EXPECT_EQ(nobody.holder, "nobody");
}

}  // namespace
}  // namespace pushscan::cli::table
