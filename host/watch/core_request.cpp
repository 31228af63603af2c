// pushscan watch's core: requests from outside: the device released for a while, given back, the status told.
#include "host/watch/src/core_step.h"
#include "pushscan_config.h"

namespace pushscan::cli {

void CoreStep::On(const RequestEvent& event) {
  switch (event.kind) {
    case RequestKind::kRelease: Release(event); return;
    case RequestKind::kGiveBack: GiveBack(event); return;
    case RequestKind::kStatus: Answer(event.id, true, Status()); return;
  }
}

// As for a press without an action: the plug-in stops until the time runs out or the device is given back.
void CoreStep::Release(const RequestEvent& event) {
  const std::string model = std::string("the ") + kModelName;
  std::string refusal;
  if (s_.action > 0)
    refusal = model + " is with the action (process " + std::to_string(s_.action) + ")";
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
  const std::string words = "released for " + std::to_string(event.seconds) + " s";
  Say(model + " is " + words + ", as asked");
  Answer(event.id, true, words);
}

void CoreStep::GiveBack(const RequestEvent& event) {
  if (!s_.releasedUntil) {
    Answer(event.id, false, std::string("the ") + kModelName + " is not released");
    return;
  }
  s_.releasedUntil.reset();
  Answer(event.id, true, std::string("taking the ") + kModelName + " back");
  TakeBack();
}

std::string CoreStep::Status() const {
  const std::string model = std::string("the ") + kModelName;
  if (s_.action > 0)
    return model + " is handed over to the action (process " + std::to_string(s_.action) + ")";
  if (s_.releasedUntil) {
    return model + " is released for " + std::to_string((*s_.releasedUntil - now_ + 999) / 1000) +
           " s more";
  }
  if (s_.watching) return "watching " + Device();
  if (!s_.location) return std::string("waiting for a ") + kModelName + " to be plugged in";
  return "not watching " + Device() + (s_.lastSaid.empty() ? "" : ": " + s_.lastSaid);
}

}  // namespace pushscan::cli
