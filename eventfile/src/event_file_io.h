// Event file I/O: a self-closing descriptor, exclusive creation of a new file, the guarded read of a candidate.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "eventfile/eventfile.h"

namespace pushscan::event_file_io {

// Closes a descriptor when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Creates path exclusively without following a link, writes length bytes of text
// in one write and gives the file kEventFileMode. 0, or -1 with nothing left
// behind: an existing entry stays as it was, a file made here is removed.
int CreateEventFile(const char* path, const char* text, std::size_t length);

// Reads the whole of path when it is a regular file (not a link) of at most
// kEventTextLimit bytes; false for anything else, and never blocks on a FIFO or device.
bool ReadEventFileBytes(const char* path, std::uint8_t (&bytes)[kEventTextLimit],
                        std::size_t* length);

// Reads the whole of an open regular file of at most kEventTextLimit bytes from
// its start; false when reading fails or the file holds more.
bool ReadOpenFileBytes(int fd, std::uint8_t (&bytes)[kEventTextLimit], std::size_t* length);

}  // namespace pushscan::event_file_io
