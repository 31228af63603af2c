// pushscan watch's standard output: lines queued and written only when the reader can take them.
#include "host/watch/output.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace pushscan::cli {

void OutputQueue::Add(const std::string& line) {
  if (gone_ || closed_) return;
  if (queuedBytes_ + line.size() + 1 > kMaxQueuedBytes) {
    ++dropped_;
    return;
  }
  pending_.push_back(line + "\n");
  queuedBytes_ += line.size() + 1;
  // Most of the time the reader keeps up: write at once, without a trip through poll().
  pollfd ready{fd_, POLLOUT, 0};
  if (poll(&ready, 1, 0) == 1) OnReady(ready.revents);
}

bool OutputQueue::OnReady(short revents) {
  if (gone_) return false;
  if ((revents & POLLNVAL) != 0) {
    closed_ = true;  // started without a stdout: nobody to lose, nothing to end for
    pending_.clear();
    queuedBytes_ = 0;
    return true;
  }
  if ((revents & (POLLERR | POLLHUP)) != 0) {
    gone_ = true;
    pending_.clear();
    queuedBytes_ = 0;
    return false;
  }
  if ((revents & POLLOUT) != 0) WriteSome();
  return !gone_;
}

void OutputQueue::WriteSome() {
  // poll() reports a pipe writable when PIPE_BUF bytes fit: a write of at
  // most that much then never blocks.
  std::size_t budget = PIPE_BUF;
  while (!pending_.empty() && budget > 0) {
    const std::string& line = pending_.front();
    std::size_t length = std::min(line.size() - offset_, budget);
    ssize_t n = write(fd_, line.data() + offset_, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN) {
        gone_ = true;
        pending_.clear();
        queuedBytes_ = 0;
      }
      return;
    }
    budget -= static_cast<std::size_t>(n);
    offset_ += static_cast<std::size_t>(n);
    if (offset_ < line.size()) continue;
    queuedBytes_ -= line.size();
    offset_ = 0;
    pending_.pop_front();
  }
}

unsigned long OutputQueue::TakeDropped() {
  if (!pending_.empty()) return 0;
  unsigned long dropped = dropped_;
  dropped_ = 0;
  return dropped;
}

}  // namespace pushscan::cli
