// pushscan watch's core: another program opened the device's node: the device handed over until it lets go.
#include "host/cli/printable.h"
#include "host/watch/src/core_step.h"
#include "pushscan_config.h"

namespace pushscan::cli {
namespace {

std::string HolderText(pid_t pid, const std::string& name) {
  return "process " + std::to_string(pid) + (name.empty() ? "" : " (" + Printable(name) + ")");
}

}  // namespace

// A program that opens the device itself wants it: watch stops so that its claim succeeds.
void CoreStep::On(const NodeOpenedEvent& event) {
  if (s_.nodeHolder > 0 && !s_.watching) {
    s_.nodeBackAt.reset();  // opened again in the grace: still handed over
    return;
  }
  if (!s_.watching || s_.ended || s_.quitting) return;
  StopPlugin();
  s_.retryAt.reset();
  s_.nodeHolder = event.pid;
  s_.nodeHolderName = event.name;
  Say(HolderText(event.pid, event.name) + " opened the " + kModelName +
      "; handing it over until it lets go");
}

void CoreStep::On(const NodeFreeEvent&) {
  if (s_.nodeHolder > 0 && !s_.nodeBackAt) s_.nodeBackAt = now_ + kNodeGraceMs;
}

void CoreStep::OnNodeDeadline() {
  if (!s_.nodeBackAt || now_ < *s_.nodeBackAt) return;
  s_.nodeBackAt.reset();
  Say(HolderText(s_.nodeHolder, s_.nodeHolderName) + " let go; watching again");
  s_.nodeHolder = -1;
  s_.nodeHolderName.clear();
  // A replug meanwhile may have started watching again.
  if (s_.watching || s_.ended || s_.quitting || s_.action > 0 || s_.releasedUntil) return;
  TakeBack();
}

}  // namespace pushscan::cli
