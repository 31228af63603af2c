// The control socket's asking side: one request to the running pushscan watch of this user, and its answer.
#include "host/control/client.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "host/control/socket_path.h"
#include "host/control/src/socket_io.h"
#include "host/press/owner_text.h"

namespace pushscan::cli {
namespace {

// Waits for events on fd until the deadline; false when it passed.
bool WaitFor(int fd, short events, double deadline) {
  for (;;) {
    const double left = deadline - control_io::Now();
    if (left <= 0) return false;
    pollfd wait{fd, events, 0};
    const int ready = poll(&wait, 1, static_cast<int>(std::ceil(left * 1000)));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
}

bool SendAll(int fd, std::string_view bytes, double deadline) {
  while (!bytes.empty()) {
    const long sent = control_io::SendSome(fd, bytes);
    if (sent < 0 || (sent == 0 && !WaitFor(fd, POLLOUT, deadline))) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// The answer's line without its newline, or "" with *error.
std::string ReadLine(int fd, double deadline, double timeoutSeconds, std::string* error) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    const std::size_t end = bytes.find('\n');
    if (end != std::string::npos) return bytes.substr(0, end);
    if (bytes.size() > kMaxAnswerBytes) {
      *error = "the answer of pushscan watch is longer than " + std::to_string(kMaxAnswerBytes) +
               " bytes";
      return "";
    }
    const ssize_t got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got > 0) {
      bytes.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      *error = "pushscan watch closed the connection without an answer";
      return "";
    } else if (errno != EINTR && !WaitFor(fd, POLLIN, deadline)) {
      *error = "pushscan watch did not answer within " +
               std::to_string(static_cast<long>(timeoutSeconds)) + " s";
      return "";
    }
  }
}

// The connection to a socket served by this user or root; -1 with *call set.
int Connect(const std::string& path, ControlCall* call) {
  int error = 0;
  const int fd = control_io::ConnectTo(path, &error);
  if (fd < 0) {
    call->status = error == ENOENT || error == ECONNREFUSED ? ControlCallStatus::kNoWatch
                                                            : ControlCallStatus::kFailed;
    call->error = error == EAGAIN ? "pushscan watch has too many requests at once; try again"
                                  : "cannot reach " + path + ": " + std::strerror(error);
    return -1;
  }
  ucred server{};
  if (!control_io::PeerOf(fd, &server) || (server.uid != geteuid() && server.uid != 0)) {
    call->error =
        path + " is served by " + OwnerText(server.uid) + ", neither you nor root; it is not asked";
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

ControlCall AskWatch(const ControlAsk& ask, double timeoutSeconds) {
  return AskWatchIn(RuntimeDir(), ask, timeoutSeconds);
}

ControlCall AskWatchIn(const std::string& runtimeDir, const ControlAsk& ask,
                       double timeoutSeconds) {
  ControlCall call;
  ControlPaths paths;
  switch (PrepareControlFolder(runtimeDir, false, &paths, &call.error)) {
    case ControlPlace::kReady: break;
    case ControlPlace::kNoRuntimeDir: call.status = ControlCallStatus::kNoRuntimeDir; return call;
    case ControlPlace::kMissing: call.status = ControlCallStatus::kNoWatch; return call;
    default: return call;
  }
  const int fd = Connect(paths.socket, &call);
  if (fd < 0) return call;
  const double deadline = control_io::Now() + timeoutSeconds;
  if (!SendAll(fd, EncodeRequest(ask), deadline)) {
    call.error = "cannot send the request to pushscan watch";
  } else if (const std::string line = ReadLine(fd, deadline, timeoutSeconds, &call.error);
             call.error.empty()) {
    std::string why;
    if (DecodeAnswer(line, &call.answer, &why)) {
      call.status = ControlCallStatus::kAnswered;
    } else {
      call.error = "the answer of pushscan watch cannot be read (" + why + ")";
    }
  }
  close(fd);
  return call;
}

}  // namespace pushscan::cli
