// pushscan watch's driver: the control socket's requests fed to the core, its answers sent, a release's process watched.
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "host/watch/driver.h"
#include "host/watch/sink.h"
#include "runtime/files.h"

namespace pushscan::cli {
namespace {

// A release's process without a pidfd is looked at this often.
constexpr Millis kHolderCheckMs = 1000;

// A value outside the three cases falls through the switch and is asked as kStatus, not as a
// release.
RequestKind KindOf(ControlRequestKind kind) {
  switch (kind) {
    case ControlRequestKind::kRelease: return RequestKind::kRelease;
    case ControlRequestKind::kEnd: return RequestKind::kGiveBack;
    case ControlRequestKind::kStatus: return RequestKind::kStatus;
  }
  return RequestKind::kStatus;
}

// A holder word that HolderFromWord does not know is reported as kNobody instead of failing the
// answer. Milliseconds become fractional seconds: 1500 gives 1.5.
ControlStatus StatusOf(const HolderReport& report) {
  ControlStatus status;
  status.holder = HolderFromWord(report.holder).value_or(ControlHolder::kNobody);
  status.pid = report.pid;
  status.seconds = static_cast<double>(report.ms) / 1000.0;
  status.location = report.location;
  status.detail = report.detail;
  return status;
}

// Signal 0 delivers nothing and only tests for the process; EPERM means it exists but may not be
// signalled. The pid must be above 0, since 0 would name the caller's own process group.
bool ProcessAlive(pid_t pid) { return kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

void WatchDriver::OpenControl() {
  std::string error;
  const ControlOpenStatus status = control_.Open(&error);
  if (status == ControlOpenStatus::kOpened) return;
  if (status == ControlOpenStatus::kAnotherWatch && control_.OtherWatch() > 0) {
    SayWatch("another pushscan watch (process " + std::to_string(control_.OtherWatch()) +
             ") serves this user's socket; running without one");
    return;
  }
  SayWatch(error.empty() ? std::string("the control socket cannot be opened; running without one")
                         : error);
}

void WatchDriver::OnControl() {
  if (control_.fd() < 0) return;
  ControlInput input = control_.OnReadable(MonotonicSeconds());
  for (const std::string& note : input.notes) SayWatch(note);
  for (const ControlRequest& request : input.requests) {
    if (ended_) break;
    const int id = nextRequest_++;
    // Noted before Feed, which may carry out the core's kAnswer at once; AnswerRequest then looks
    // the id up here.
    requests_[id] = request.id;
    RequestEvent event{id, KindOf(request.ask.kind)};
    event.seconds = request.ask.seconds;
    event.pid = request.ask.pid;
    event.asker = request.peerPid;
    event.uid = request.uid;
    Feed(event);
  }
  // The requests may have begun, replaced or ended a release, so the watched process is matched to
  // state_ after them.
  WatchReleaseHolder();
}

void WatchDriver::AnswerRequest(const WatchAction& action) {
  const auto found = requests_.find(action.id);
  // Ids count from 1, so the event for a gone holder, which carries 0, has no entry here.
  if (found == requests_.end()) return;
  ControlAnswer answer;
  answer.ok = action.ok;
  if (!action.ok) answer.error = action.text;
  answer.watchPid = getpid();
  answer.status = StatusOf(action.holder);
  if (action.ok && answer.status->detail.empty()) answer.status->detail = action.text;
  control_.Answer(found->second, answer, MonotonicSeconds());
  requests_.erase(found);
}

void WatchDriver::WatchReleaseHolder() {
  const pid_t pid = state_.releasedUntil ? state_.releasePid : 0;
  // The same process keeps its open pidfd, so calling this after every batch of requests costs
  // nothing.
  if (pid == holderWatched_) return;
  if (holderFd_ >= 0) close(holderFd_);
  holderFd_ = -1;
  holderWatched_ = pid;
  if (pid <= 0) return;
  holderFd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  // ESRCH means the process ended before it could be watched, so its end is told now. After
  // another error holderFd_ stays -1 and CheckReleaseHolder polls the pid instead.
  if (holderFd_ < 0 && errno == ESRCH) OnReleaseHolderGone();
}

void WatchDriver::OnReleaseHolderGone() {
  const pid_t pid = holderWatched_;
  if (pid <= 0) return;
  if (holderFd_ >= 0) close(holderFd_);
  holderFd_ = -1;
  // Cleared before Feed, so that the call after it finds nothing watched and takes up whatever
  // release the core now has.
  holderWatched_ = 0;
  Feed(RequestEvent{0, RequestKind::kHolderGone, 0, pid});
  WatchReleaseHolder();
}

// The control socket's deadlines, and a release's process without a pidfd, bound the wait.
int WatchDriver::ControlTimeoutMs(int timeoutMs) const {
  // Lowers the wait but never raises it; a negative timeoutMs means no limit yet. With 5000 given,
  // a bound of 1000 gives 1000, and one already past gives 0.
  auto bound = [&](Millis ms) {
    if (ms < 0) ms = 0;
    if (timeoutMs < 0 || ms < timeoutMs) timeoutMs = static_cast<int>(ms);
  };
  if (const double deadline = control_.NextDeadline(); deadline > 0) {
    // The cast drops the fraction, so 1 ms is added to avoid waking just before the deadline:
    // 0.0204 s left gives 20 + 1 = 21 ms.
    bound(static_cast<Millis>((deadline - MonotonicSeconds()) * 1000.0) + 1);
  }
  if (holderWatched_ > 0 && holderFd_ < 0) bound(kHolderCheckMs);
  return timeoutMs;
}

void WatchDriver::CheckReleaseHolder() {
  if (holderWatched_ > 0 && holderFd_ < 0 && !ProcessAlive(holderWatched_)) OnReleaseHolderGone();
}

void WatchDriver::CloseControl() {
  if (holderFd_ >= 0) close(holderFd_);
  holderFd_ = -1;
  control_.Close();
}

}  // namespace pushscan::cli
