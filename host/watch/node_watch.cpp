// An inotify watch on the watched device's node: tells the driver when the node is opened or closed.
#include "host/watch/node_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>

#include "host/device/holder.h"
#include "usb/device_probe.h"

namespace pushscan::cli {

NodeWatch::~NodeWatch() { Disarm(); }

bool NodeWatch::Arm(std::int32_t location) {
  Disarm();
  UsbDeviceAddress address{};
  if (FindUsbDeviceAddress(location, &address) != kUsbOk) return false;
  // Non-blocking, so that Drain can read until nothing is left; close-on-exec, so that a spawned
  // action does not inherit the descriptor.
  const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return false;
  const std::string path = DeviceNodePath(address.bus, address.address);
  if (inotify_add_watch(fd, path.c_str(), IN_OPEN | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) {
    close(fd);
    return false;
  }
  // Stored only once the watch is in place: after a failure Fd() stays -1, which the driver takes
  // as the sign to check the worker by timer.
  fd_ = fd;
  path_ = path;
  return true;
}

void NodeWatch::Disarm() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  path_.clear();
}

NodeActivity NodeWatch::Drain() {
  NodeActivity activity;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t got = fd_ < 0 ? -1 : read(fd_, buffer, sizeof buffer);
    if (got <= 0) return activity;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
      inotify_event event;
      std::memcpy(&event, buffer + at, sizeof event);
      activity.opened |= (event.mask & IN_OPEN) != 0;
      // IN_IGNORED comes when the watch itself is gone, as when the node is deleted; counting it
      // as a close makes the driver look at the worker then too.
      activity.closed |= (event.mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_IGNORED)) != 0;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
    }
  }
}

}  // namespace pushscan::cli
