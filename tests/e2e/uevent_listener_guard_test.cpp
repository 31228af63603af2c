// The emulator's sendmsg: a datagram whose listener closed counts as sent; other failures stay failures.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Sends datagrams over real Unix sockets in a temporary folder made for each test. One test sends
// to a peer that has gone, where Linux by itself would report a refused connection, so it passes
// only with the emulator's sendmsg in place. The other uses a bad descriptor, whose error must
// come through.
class ListenerGuard : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/pushscan-guard-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    path_ = folder_ + "/event1";
  }
  // Closing a bound socket leaves its file behind, and rmdir removes only an empty folder, so the
  // unlink must come first.
  void TearDown() override {
    unlink(path_.c_str());
    rmdir(folder_.c_str());
  }
  sockaddr_un Address() const {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    return address;
  }
  // A sender connected to a listener that then closes, as a testbed's listener can between connect and send.
  int SenderToAClosedListener() {
    // The caller owns the returned sender and must close it.
    const int listener = socket(AF_UNIX, SOCK_DGRAM, 0);
    const sockaddr_un address = Address();
    EXPECT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    const int sender = socket(AF_UNIX, SOCK_DGRAM, 0);
    EXPECT_EQ(connect(sender, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    close(listener);
    return sender;
  }
  std::string folder_;
  std::string path_;
};

TEST_F(ListenerGuard, ARefusedDatagramCountsAsSent) {
  const int sender = SenderToAClosedListener();
  char text[] = "ACTION=remove";
  iovec part{text, sizeof text};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  // The size includes the closing zero byte: 13 characters plus 1, so 14 must be reported.
  EXPECT_EQ(sendmsg(sender, &message, 0), static_cast<ssize_t>(sizeof text));
  close(sender);
}

TEST_F(ListenerGuard, OtherFailuresStayFailures) {
  char text[] = "x";
  iovec part{text, sizeof text};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  // Cleared so that EBADF can only come from the call below.
  errno = 0;
  EXPECT_EQ(sendmsg(-1, &message, 0), -1);
  EXPECT_EQ(errno, EBADF);
}

}  // namespace
