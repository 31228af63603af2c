// The one pipe into pushscan watch's main loop, fed by the plug-in's worker, the hot-plug thread and signals.
#include "host/watch/channel.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace pushscan::cli {
namespace {

// Set once before any writer exists; read by signal handlers, so a plain int.
int gReadFd = -1;
int gWriteFd = -1;

static_assert(sizeof(LoopMessage) <= PIPE_BUF, "a message must reach the pipe in one piece");

// Async-signal-safe: one write(2), errno kept. A full pipe drops the message,
// which cannot happen at the rates the plug-in and the bus produce.
void PostTo(int fd, const LoopMessage& message) {
  int saved = errno;
  ssize_t ignored = write(fd, &message, sizeof message);
  (void)ignored;
  errno = saved;
}

void Post(const LoopMessage& message) { PostTo(gWriteFd, message); }

// The cookie is the pipe's write end, as PluginCookie() gave it to Start.
extern "C" void OnPluginEvent(std::uint32_t event, std::int32_t* location, void* cookie) {
  LoopMessage press{LoopMessageKind::kPress, event, location != nullptr ? *location : 0, 0};
  press.time = std::time(nullptr);
  PostTo(*static_cast<const int*>(cookie), press);
}

extern "C" void OnSignal(int signo) { Post({LoopMessageKind::kSignal, 0, 0, signo}); }

constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGCHLD};

}  // namespace

bool OpenLoopChannel() {
  int fds[2];
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return false;
  gReadFd = fds[0];
  gWriteFd = fds[1];
  return true;
}

void CloseLoopChannel() {
  if (gReadFd >= 0) close(gReadFd);
  if (gWriteFd >= 0) close(gWriteFd);
  gReadFd = gWriteFd = -1;
}

int LoopChannelFd() { return gReadFd; }

bool ReadLoopMessage(LoopMessage* message) {
  ssize_t n = read(gReadFd, message, sizeof *message);
  return n == static_cast<ssize_t>(sizeof *message);
}

HostEventCallback PluginCallback() { return OnPluginEvent; }

void* PluginCookie() { return &gWriteFd; }

void PostHotplugEvent(const HotplugEvent* event, void*) {
  LoopMessageKind kind = event->kind == kHotplugArrived ? LoopMessageKind::kDeviceArrived
                                                        : LoopMessageKind::kDeviceLeft;
  Post({kind, 0, event->locationID, event->idProduct});
}

bool InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signo : kHandledSignals) {
    if (sigaction(signo, &action, nullptr) != 0) return false;
  }
  return true;
}

void WithSignalsBlocked(const std::function<void()>& body) {
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  for (int signo : kHandledSignals) sigaddset(&blocked, signo);
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  body();
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace pushscan::cli
