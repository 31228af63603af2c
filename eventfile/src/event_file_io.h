// Event file I/O: exclusive creation of a new file, and the guarded read of a candidate.
#pragma once

#include <cstddef>
#include <cstdint>

#include "eventfile/eventfile.h"

namespace pushscan::event_file_io {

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
