// pushscan watch's core: the plug-in started and stopped, its failures retried, the device followed.
#include <algorithm>

#include "host/cli/printable.h"
#include "host/device/interfaces.h"
#include "host/watch/src/core_step.h"
#include "pushscan_config.h"

namespace pushscan::cli {

std::string CoreStep::Device() const {
  return std::string("the ") + kModelName + " at " + LocationText(*s_.location);
}

void CoreStep::StartPlugin(StartPurpose purpose) {
  s_.startPurpose = purpose;
  Add(ActionKind::kStartPlugin).location = *s_.location;
}

void CoreStep::StopPlugin() {
  if (!s_.watching) return;
  s_.watching = false;
  Add(ActionKind::kStopPlugin);
}

void CoreStep::ScheduleRetry() {
  s_.backoff = s_.backoff == 0 ? 1000 : std::min(s_.backoff * 2, s_.backoffCap);
  s_.retryAt = now_ + s_.backoff;
}

void CoreStep::On(const PluginStartedEvent&) {
  // The back-off goes on: a worker that ends again soon waits longer.
  s_.watching = true;
  s_.everWatched = true;
  s_.watchingSince = now_;
  s_.lastSaid.clear();
  s_.retryAt.reset();
  const bool first = s_.waitingForHolder;
  s_.waitingForHolder = false;
  s_.backoffCap = 60000;
  if (first) s_.backoff = 0;
  switch (first ? StartPurpose::kBegin : s_.startPurpose) {
    case StartPurpose::kBegin:
      Say("watching " + Device() + " (plug-in " + Printable(s_.settings.pluginPath) + ")");
      NoteAttachment(s_.beginAttachment, true);
      return;
    case StartPurpose::kRetry: Say("watching " + Device() + " again"); return;
    case StartPurpose::kPluggedIn: Say(Device() + " is plugged in; watching it"); return;
    case StartPurpose::kBack: Say(Device() + " is back; watching again"); return;
    case StartPurpose::kTakeBack: Say(Device() + " is taken back; watching again"); return;
  }
}

void CoreStep::On(const PluginFailedEvent& event) {
  if (s_.startPurpose == StartPurpose::kBegin) {
    BeginFailed(event);
    return;
  }
  ScheduleRetry();
  // Waiting for a holder, its name is said once, again only when another holds it.
  SayOnce(Printable(event.diagnosis) + (s_.waitingForHolder ? "" : "; trying again"));
}

void CoreStep::BeginFailed(const PluginFailedEvent& event) {
  SayOnce(Printable(event.diagnosis));
  if (event.busy && s_.settings.waitForDevice) {
    // Another process holds it for a while (a scan, another watch): wait for it.
    s_.waitingForHolder = true;
    s_.backoffCap = kHolderRetryCapMs;
    ScheduleRetry();
    Say("waiting for the " + std::string(kModelName) + " to be free");
    return;
  }
  // Nothing attached at all is worth waiting for; anything else the user must mend first.
  if (!s_.hotplug || !s_.settings.waitForDevice || event.anyDeviceAttached) {
    End(1);
    return;
  }
  Say(std::string("waiting for the ") + kModelName + " to be plugged in");
}

void CoreStep::On(const WorkerEndedEvent& event) {
  if (!s_.watching) return;
  // The worker left its loop by itself: its read failed. Stop sets the
  // plug-in back to idle so that a later Start can watch again.
  StopPlugin();
  const std::string what = event.deviceAttached
                               ? "watching " + Device() + " ended: a read from the device failed"
                               : Device() + " left";
  if (!s_.hotplug) {
    Say(what + "; without hot-plug events pushscan cannot follow it, so it ends");
    End(1);
    return;
  }
  if (!event.deviceAttached) {
    SayOnce(what + "; waiting for it to come back");
    return;
  }
  s_.backoffCap = 60000;
  // A worker that ran for a while starts the back-off afresh.
  if (now_ - s_.watchingSince > s_.backoffCap) s_.backoff = 0;
  ScheduleRetry();
  SayOnce(what + "; starting it again in " + std::to_string(s_.backoff / 1000) + " s");
}

bool CoreStep::Ours(const DeviceEvent& event) const {
  return s_.location && event.location == *s_.location && event.productId == kProductId;
}

void CoreStep::On(const DeviceEvent& event) {
  if (!s_.location && event.arrived && event.productId == kProductId && event.location != 0) {
    s_.location = event.location;
  }
  if (Ours(event) && !event.arrived && s_.watching) {
    StopPlugin();
    SayOnce(Device() + " left; waiting for it to come back");
  } else if (Ours(event) && event.arrived && !s_.watching && !DeviceHeld() && !s_.ended) {
    s_.retryAt.reset();
    s_.backoff = 0;
    StartPlugin(s_.everWatched ? StartPurpose::kBack : StartPurpose::kPluggedIn);
  }
  NoteAttachment(event.attachment, false);
}

void CoreStep::NoteAttachment(const std::optional<std::string>& problem, bool atStart) {
  if (!problem || *problem == s_.attachmentSaid) return;
  s_.attachmentSaid = *problem;
  if (problem->empty()) return;
  // The plug-in watches only while exactly one device of the maker shows a
  // vendor-specific interface: at Start it then watches nothing at all, later
  // it drops every press.
  Say("note: " + *problem + "; " +
      (atStart ? "the plug-in watches nothing" : "presses are not reported while it is so"));
}

}  // namespace pushscan::cli
