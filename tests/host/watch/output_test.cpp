// pushscan watch's output queue: lines leave whole and in order, a stuck reader costs a bounded queue, a gone one is seen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "host/watch/output.h"

namespace pushscan::cli {
namespace {

class OutputQueueTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(pipe(fds_), 0); }
  void TearDown() override {
    for (int fd : fds_) {
      if (fd >= 0) close(fd);
    }
  }

  // Lets the queue write until it is empty or the pipe is full.
  void Pump(OutputQueue* queue) {
    for (int i = 0; i < 10000 && !queue->Empty(); ++i) {
      pollfd ready{queue->fd(), queue->Events(), 0};
      if (poll(&ready, 1, 0) != 1 || !queue->OnReady(ready.revents)) return;
    }
  }

  // Everything the pipe holds now.
  std::string Drain() {
    fcntl(fds_[0], F_SETFL, O_NONBLOCK);
    std::string text;
    char buffer[65536];
    ssize_t n;
    while ((n = read(fds_[0], buffer, sizeof buffer)) > 0)
      text.append(buffer, static_cast<std::size_t>(n));
    return text;
  }

  int fds_[2] = {-1, -1};
};

TEST_F(OutputQueueTest, LinesLeaveWholeAndInOrderAcrossAFullPipe) {
  OutputQueue queue(fds_[1]);
  // More than a pipe holds, in lines that do not divide its size.
  std::string expected;
  for (int i = 0; i < 3000; ++i) {
    std::string line = "press " + std::to_string(i) + std::string(40, 'x');
    queue.Add(line);
    expected += line + "\n";
  }
  EXPECT_FALSE(queue.Empty()) << "the pipe filled: the rest waits";
  std::string got;
  while (!queue.Empty()) {
    Pump(&queue);
    got += Drain();
  }
  got += Drain();
  EXPECT_EQ(got, expected);
}

TEST_F(OutputQueueTest, AStuckReaderCostsABoundedQueueAndTheDropsAreCounted) {
  OutputQueue queue(fds_[1]);
  const std::string line(1000, 'y');
  for (int i = 0; i < 1000; ++i) queue.Add(line);  // 1 MB into a 64 KiB pipe nobody reads
  std::string written;
  while (!queue.Empty()) {
    written += Drain();
    Pump(&queue);
  }
  written += Drain();
  const std::size_t kept = written.size() / (line.size() + 1);
  EXPECT_EQ(written.size() % (line.size() + 1), 0u) << "only whole lines";
  EXPECT_LE(kept * (line.size() + 1), OutputQueue::kMaxQueuedBytes + 65536 * 2);
  EXPECT_GT(kept, 0u);
  EXPECT_EQ(queue.TakeDropped(), 1000 - kept);
  EXPECT_EQ(queue.TakeDropped(), 0u) << "told once";
}

TEST_F(OutputQueueTest, AReaderThatLeftIsSeen) {
  OutputQueue queue(fds_[1]);
  close(fds_[0]);
  fds_[0] = -1;
  pollfd ready{queue.fd(), queue.Events(), 0};
  ASSERT_EQ(poll(&ready, 1, 1000), 1)
      << "a pipe without a reader reports POLLERR even when nothing waits";
  EXPECT_FALSE(queue.OnReady(ready.revents));
  EXPECT_EQ(queue.fd(), -1);
  queue.Add("after");  // dropped quietly, no SIGPIPE
  EXPECT_TRUE(queue.Empty());
  EXPECT_TRUE(queue.Gone());
}

}  // namespace
}  // namespace pushscan::cli
