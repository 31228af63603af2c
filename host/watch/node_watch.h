// An inotify watch on the watched device's node: tells the driver when the node is opened or closed.
#pragma once

#include <cstdint>
#include <string>

namespace pushscan::cli {

// What a drain of the watch saw since the last one.
struct NodeActivity {
  bool opened = false;  // some process (this one too) opened the node
  bool closed = false;  // some process (this one too) closed it
};

// The plug-in's worker closes the node in its clean-up, so a close tells the
// driver to look at the worker, with no timer while all is quiet.
class NodeWatch {
 public:
  NodeWatch() = default;
  NodeWatch(const NodeWatch&) = delete;
  NodeWatch& operator=(const NodeWatch&) = delete;
  ~NodeWatch();

  // Watches the node of the device at location (its address changes with a
  // replug, so each Start arms it again). False when it cannot be watched.
  bool Arm(std::int32_t location);
  void Disarm();
  // The descriptor to poll; -1 when not armed.
  int Fd() const { return fd_; }
  const std::string& Path() const { return path_; }
  // Reads every pending event without blocking.
  NodeActivity Drain();

 private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace pushscan::cli
