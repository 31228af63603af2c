// pushscan watch's core: requests from outside: the device released for a while, given back, the status told.
#include "host/watch/src/core_step.h"
#include "pushscan_config.h"

namespace pushscan::cli {
namespace {

std::string Model() { return std::string("the ") + kModelName; }

// " by process 4242 (user 1000)": who asked, for watch's messages; empty when not known.
std::string ByAsker(const RequestEvent& event) {
  if (event.asker <= 0) return "";
  return " by process " + std::to_string(event.asker) + " (user " + std::to_string(event.uid) + ")";
}

}  // namespace

void CoreStep::On(const RequestEvent& event) {
  switch (event.kind) {
    case RequestKind::kRelease: Release(event); return;
    case RequestKind::kGiveBack: GiveBack(event); return;
    case RequestKind::kStatus: Answer(event.id, true, Status()); return;
    case RequestKind::kHolderGone: HolderGone(event); return;
  }
}

// As for a press without an action: the plug-in stops until the time runs
// out, the process it is for ends, or the device is given back. The answer
// comes after the Stop, so the asker finds the interface free.
void CoreStep::Release(const RequestEvent& event) {
  std::string refusal;
  if (s_.action > 0)
    refusal = Model() + " is with the action (process " + std::to_string(s_.action) + ")";
  if (!s_.location) refusal = std::string("no ") + kModelName + " is attached";
  if (event.seconds <= 0) refusal = "a release takes a number of seconds above 0";
  if (s_.ended || s_.quitting) refusal = "pushscan is ending";
  if (!refusal.empty()) {
    Answer(event.id, false, refusal);
    return;
  }
  StopPlugin();
  s_.retryAt.reset();
  s_.releasedUntil = now_ + event.seconds * 1000;
  s_.releasePid = event.pid;
  const std::string forWhom =
      event.pid > 0 ? " for process " + std::to_string(event.pid) + " (pushscan release)" : "";
  const std::string words = "released" + forWhom + " for " + std::to_string(event.seconds) + " s";
  Say(Model() + " is " + words + ", as asked" + ByAsker(event));
  Answer(event.id, true, words);
}

void CoreStep::GiveBack(const RequestEvent& event) {
  if (!s_.releasedUntil) {
    Answer(event.id, false, Model() + " is not released");
    return;
  }
  s_.releasedUntil.reset();
  s_.releasePid = 0;
  if (event.asker > 0) Say(Model() + " is given back" + ByAsker(event) + "; taking it back");
  Answer(event.id, true, "taking " + Model() + " back");
  TakeBack();
}

void CoreStep::HolderGone(const RequestEvent& event) {
  if (!s_.releasedUntil || s_.releasePid <= 0 || s_.releasePid != event.pid) return;
  s_.releasedUntil.reset();
  s_.releasePid = 0;
  Say("process " + std::to_string(event.pid) + ", released " + Model() + " was for, has ended; " +
      "taking it back");
  TakeBack();
}

std::string CoreStep::Status() const {
  if (s_.action > 0)
    return Model() + " is handed over to the action (process " + std::to_string(s_.action) + ")";
  if (s_.releasedUntil) {
    return Model() + " is released for " + std::to_string((*s_.releasedUntil - now_ + 999) / 1000) +
           " s more";
  }
  if (s_.watching) return "watching " + Device();
  if (!s_.location) return std::string("waiting for a ") + kModelName + " to be plugged in";
  return "not watching " + Device() + (s_.lastSaid.empty() ? "" : ": " + s_.lastSaid);
}

// Not watching an attached device that nobody here holds: the last failed
// Start's words name the program in the way.
HolderReport CoreStep::Holder() const {
  HolderReport report;
  report.location = s_.location;
  report.detail = Status();
  if (s_.action > 0) {
    report.holder = "action";
    report.pid = s_.action;
    report.ms = now_ - s_.actionStarted;
  } else if (s_.releasedUntil) {
    report.holder = "release";
    report.pid = s_.releasePid;
    report.ms = *s_.releasedUntil - now_;
  } else if (s_.watching) {
    report.holder = "watch";
  } else if (s_.location && !s_.lastSaid.empty() && !s_.ended) {
    report.holder = "program";
    report.detail = s_.lastSaid;
  } else {
    report.holder = "nobody";
  }
  return report;
}

}  // namespace pushscan::cli
