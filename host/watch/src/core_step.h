// One step of pushscan watch's core at work: the state it changes and the actions it asks for.
#pragma once

#include <string>
#include <vector>

#include "host/watch/core.h"

namespace pushscan::cli {

// Each handler reads the event, changes *state and appends what the driver
// is to do; nothing here reads a clock or touches the system.
class CoreStep {
 public:
  CoreStep(WatchState* state, Millis now) : s_(*state), now_(now) {}

  void On(const BeginEvent& event);
  void On(const PressEvent& event);
  void On(const ActionStartedEvent& event);
  void On(const ActionFailedEvent& event);
  void On(const ActionEndedEvent& event);
  void On(const DeviceEvent& event);
  void On(const PluginStartedEvent& event);
  void On(const PluginFailedEvent& event);
  void On(const WorkerEndedEvent& event);
  void On(const TimerEvent& event);
  void On(const SignalEvent& event);
  void On(const OutputCaughtUpEvent& event);
  void On(const OutputGoneEvent& event);
  void On(const RequestEvent& event);
  void On(const NodeOpenedEvent& event);
  void On(const NodeFreeEvent& event);

  // Arms the timer for the earliest deadline when that has changed.
  void ArmTimer();
  std::vector<WatchAction> TakeActions() { return std::move(actions_); }

 private:
  // Messages: every one, and those said once until they change or watching resumes.
  void Say(std::string text);
  void SayOnce(std::string text);
  WatchAction& Add(ActionKind kind);
  void SignalTheAction(int signo);
  void Answer(int id, bool ok, std::string text);
  void End(int exitCode);

  // The plug-in (core_plugin.cpp).
  void StartPlugin(StartPurpose purpose);
  void StopPlugin();
  void ScheduleRetry();
  void RetryFailed(const std::string& diagnosis);
  void BeginFailed(const PluginFailedEvent& event);
  void NoteAttachment(const std::optional<std::string>& problem, bool atStart);
  bool Ours(const DeviceEvent& event) const;
  std::string Device() const;  // "the KR6350 at 0x01300000"

  // The action and the hand-over (core_handover.cpp).
  bool TakePress();
  void RunAction(const PressRead& press, ActionRole role);
  void ActionDone(int status);
  void EndAction(const std::string& why);
  void TakeBack();
  void OnDeadlines();
  void OnNodeDeadline();
  bool DeviceHeld() const;  // by the action or a release
  void Release(const RequestEvent& event);
  void GiveBack(const RequestEvent& event);
  void HolderGone(const RequestEvent& event);
  std::string Status() const;
  HolderReport Holder() const;

  WatchState& s_;
  const Millis now_;
  std::vector<WatchAction> actions_;
};

}  // namespace pushscan::cli
