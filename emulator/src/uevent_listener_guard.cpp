// The testbed's uevents survive a listener that closes while one is sent.
//
// umockdev 0.17 (Debian 12) connects to each listener's socket and then sends;
// a listener that closes between the two (a program ending, or its libusb
// context going) makes sendmsg fail with ECONNREFUSED, and the testbed aborts
// the whole emulator (fixed upstream: umockdev pull request 254). Defined in
// the executable, this sendmsg comes before libc's for the umockdev library:
// a refused datagram is one that no one listens for any more, so it counts as
// sent. Every other outcome is libc's own.
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <cerrno>
#include <cstddef>

namespace {

using SendMessage = ssize_t (*)(int, const msghdr*, int);

SendMessage NextSendMessage() {
  static const auto next = reinterpret_cast<SendMessage>(dlsym(RTLD_NEXT, "sendmsg"));
  return next;
}

ssize_t MessageLength(const msghdr* message) {
  std::size_t length = 0;
  for (std::size_t i = 0; i < message->msg_iovlen; ++i) length += message->msg_iov[i].iov_len;
  return static_cast<ssize_t>(length);
}

}  // namespace

extern "C" ssize_t sendmsg(int fd, const msghdr* message, int flags) {
  SendMessage next = NextSendMessage();
  if (next == nullptr) {
    errno = ENOSYS;
    return -1;
  }
  const ssize_t sent = next(fd, message, flags);
  if (sent < 0 && errno == ECONNREFUSED && message != nullptr) return MessageLength(message);
  return sent;
}
