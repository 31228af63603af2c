// Writing a whole buffer to a file descriptor.
#include "scan/src/fd_write.h"

#include <unistd.h>

#include <cerrno>

namespace pushscan::scan {

bool WriteAll(int fd, const void* bytes, std::size_t length) {
  const char* next = static_cast<const char*>(bytes);
  while (length > 0) {
    ssize_t wrote = write(fd, next, length);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    next += wrote;
    length -= static_cast<std::size_t>(wrote);
  }
  return true;
}

}  // namespace pushscan::scan
