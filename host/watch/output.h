// pushscan watch's standard output: lines queued and written only when the reader can take them.
#pragma once

#include <poll.h>

#include <cstddef>
#include <deque>
#include <string>

namespace pushscan::cli {

// The main loop never blocks on its output: lines wait here and leave in
// pieces the pipe takes whole when poll() says it has room. A reader that
// stops reading costs at most kMaxQueuedBytes; further lines are dropped and
// counted, and TakeDropped gives the count once the reader catches up.
class OutputQueue {
 public:
  static constexpr std::size_t kMaxQueuedBytes = 256 * 1024;

  explicit OutputQueue(int fd) : fd_(fd) {}

  // Queues line and a newline, or drops it when the queue is full.
  void Add(const std::string& line);
  // What to poll for on fd(): room to write while lines wait, otherwise only
  // the errors that say the reader left.
  short Events() const { return pending_.empty() ? 0 : POLLOUT; }
  // The descriptor to poll, or -1 once there is nothing to watch it for.
  int fd() const { return gone_ || closed_ ? -1 : fd_; }
  // After poll() reported revents for fd(): writes what fits. False once the
  // reader has gone away (a pipe without a reader, a hung-up terminal).
  bool OnReady(short revents);
  // True when nothing waits.
  bool Empty() const { return pending_.empty(); }
  // True once the reader has gone away, however that was seen.
  bool Gone() const { return gone_; }
  // Once nothing waits: the lines dropped since the last call, and 0 from then on; 0 before.
  unsigned long TakeDropped();

 private:
  void WriteSome();

  int fd_;
  std::deque<std::string> pending_;
  std::size_t queuedBytes_ = 0;
  std::size_t offset_ = 0;  // bytes of pending_.front() already written
  unsigned long dropped_ = 0;
  bool gone_ = false;
  bool closed_ = false;  // stdout was not open at all: lines go nowhere
};

}  // namespace pushscan::cli
