// The control socket's listening side: the socket claimed (a stale one replaced, a live one reported), listened on and closed.
#include "host/control/server.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/control/src/socket_io.h"

namespace pushscan::cli {
namespace {

constexpr int kBacklog = 16;

// The process serving a live socket at path, or 0 when none does (nothing
// there, or a file left by a watch that is gone); *live tells whether one does.
pid_t ProbeListener(const std::string& path, bool* live) {
  int error = 0;
  const int fd = control_io::ConnectTo(path, &error);
  *live = fd >= 0 || (error != ECONNREFUSED && error != ENOENT);
  if (fd < 0) return 0;
  ucred peer{};
  const pid_t pid = control_io::PeerOf(fd, &peer) ? peer.pid : 0;
  close(fd);
  return pid;
}

std::string AnotherWatch(pid_t pid) {
  return pid > 0 ? "another pushscan watch (process " + std::to_string(pid) +
                       ") runs for this user and takes the requests"
                 : std::string("another pushscan watch runs for this user and takes the requests");
}

}  // namespace

ControlOpenStatus ControlServer::OpenIn(const std::string& runtimeDir, std::string* error) {
  Close();
  switch (PrepareControlFolder(runtimeDir, true, &paths_, error)) {
    case ControlPlace::kReady: break;
    case ControlPlace::kNoRuntimeDir:
      *error += ", so there is no control socket: pushscan release cannot reach this watch";
      return ControlOpenStatus::kNoRuntimeDir;
    case ControlPlace::kUnsafe:
      *error += "; until then there is no control socket";
      return ControlOpenStatus::kUnsafe;
    case ControlPlace::kMissing:
    case ControlPlace::kFailed: return ControlOpenStatus::kFailed;
  }
  ControlOpenStatus status = Claim(error);
  if (status == ControlOpenStatus::kOpened && !Listen(error)) status = ControlOpenStatus::kFailed;
  if (status != ControlOpenStatus::kOpened) {
    const pid_t other = otherWatch_;
    Close();
    otherWatch_ = other;
  }
  return status;
}

// The lock makes this watch the one that serves the socket; with it held, a
// socket file there is a dead watch's and is replaced.
ControlOpenStatus ControlServer::Claim(std::string* error) {
  lock_ = open(paths_.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_ < 0) {
    *error = "cannot open " + paths_.lock + ": " + std::strerror(errno);
    return ControlOpenStatus::kFailed;
  }
  bool live = false;
  if (flock(lock_, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) {
      *error = "cannot lock " + paths_.lock + ": " + std::strerror(errno);
      return ControlOpenStatus::kFailed;
    }
    otherWatch_ = ProbeListener(paths_.socket, &live);
    *error = AnotherWatch(otherWatch_);
    return ControlOpenStatus::kAnotherWatch;
  }
  struct stat info {};
  if (lstat(paths_.socket.c_str(), &info) != 0) return ControlOpenStatus::kOpened;
  if (!S_ISSOCK(info.st_mode)) {
    *error = paths_.socket + " is there and is not a socket; remove it";
    return ControlOpenStatus::kUnsafe;
  }
  otherWatch_ = ProbeListener(paths_.socket, &live);
  if (live) {
    *error = AnotherWatch(otherWatch_);
    return ControlOpenStatus::kAnotherWatch;
  }
  if (unlink(paths_.socket.c_str()) != 0 && errno != ENOENT) {
    *error = "cannot remove the stale " + paths_.socket + ": " + std::strerror(errno);
    return ControlOpenStatus::kFailed;
  }
  return ControlOpenStatus::kOpened;
}

bool ControlServer::Listen(std::string* error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, paths_.socket.c_str(), paths_.socket.size() + 1);
  listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  bool ok = listener_ >= 0;
  ok = ok && bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  bound_ = ok;
  ok = ok && listen(listener_, kBacklog) == 0;
  if (ok) epoll_ = epoll_create1(EPOLL_CLOEXEC);
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = listener_;
  ok = ok && epoll_ >= 0 && epoll_ctl(epoll_, EPOLL_CTL_ADD, listener_, &event) == 0;
  if (!ok) *error = "cannot listen on " + paths_.socket + ": " + std::strerror(errno);
  return ok;
}

void ControlServer::Close() {
  for (const auto& [fd, peer] : peers_) close(fd);
  peers_.clear();
  if (epoll_ >= 0) close(epoll_);
  if (listener_ >= 0) close(listener_);
  // Still ours: no other watch can bind while the lock is held.
  if (bound_) unlink(paths_.socket.c_str());
  if (lock_ >= 0) close(lock_);
  epoll_ = listener_ = lock_ = -1;
  bound_ = false;
  otherWatch_ = 0;
  acceptAgainAt_ = 0;
}

double ControlServer::NextDeadline() const {
  double next = acceptAgainAt_;
  for (const auto& [fd, peer] : peers_) {
    if (peer.state != PeerState::kWaiting && (next == 0 || peer.deadline < next)) {
      next = peer.deadline;
    }
  }
  return next;
}

}  // namespace pushscan::cli
