// Event file I/O: exclusive creation of a new file, and the guarded read of a candidate.
#include "eventfile/src/event_file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace pushscan::event_file_io {
namespace {

// read() that resumes after a signal; the count or -1.
ssize_t ReadSome(int fd, void* buffer, std::size_t count) {
  ssize_t n;
  do {
    n = read(fd, buffer, count);
  } while (n < 0 && errno == EINTR);
  return n;
}

// Writes the text through the stream and sets the mode; the stream is closed on
// every path. False when any of it fails.
bool WriteAndClose(std::FILE* file, const char* text, std::size_t length) {
  const bool written = std::fwrite(text, 1, length, file) == length;
  // The mode is set on the open descriptor so that no other entry can take the
  // name's place between the write and the mode change.
  const bool moded = written && fchmod(fileno(file), kEventFileMode) == 0;
  const bool closed = std::fclose(file) == 0;
  return written && moded && closed;
}

}  // namespace

int CreateEventFile(const char* path, const char* text, std::size_t length) {
  const int fd = open(path, O_CREAT | O_EXCL | O_NOFOLLOW | O_WRONLY | O_CLOEXEC, kEventFileMode);
  if (fd < 0) return -1;
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    close(fd);
    unlink(path);
    return -1;
  }
  if (!WriteAndClose(file, text, length)) {
    unlink(path);
    return -1;
  }
  return 0;
}

bool ReadEventFileBytes(const char* path, std::uint8_t (&bytes)[kEventTextLimit],
                        std::size_t* length) {
  const Descriptor fd(open(path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return false;
  struct stat info {};
  if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kEventTextLimit) {
    return false;
  }
  return ReadOpenFileBytes(fd.get(), bytes, length);
}

bool ReadOpenFileBytes(int fd, std::uint8_t (&bytes)[kEventTextLimit], std::size_t* length) {
  std::size_t total = 0;
  while (total < sizeof bytes) {
    const ssize_t n = ReadSome(fd, bytes + total, sizeof bytes - total);
    if (n < 0) return false;
    if (n == 0) break;
    total += static_cast<std::size_t>(n);
  }
  // A file that grew past the limit since fstat is refused like any other large one.
  std::uint8_t extra = 0;
  if (total == sizeof bytes && ReadSome(fd, &extra, 1) != 0) return false;
  *length = total;
  return true;
}

}  // namespace pushscan::event_file_io
