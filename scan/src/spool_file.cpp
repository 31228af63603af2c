// An unnamed temporary file: created hidden, appended to, read back at offsets, cut back.
#include "scan/src/spool_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "scan/src/fd_write.h"

namespace pushscan::scan {

// Keeps bytes in a nameless temporary file that disappears once its descriptor is closed. Open
// must succeed first; appends then go to the file's position, and size_ follows them. ReadAt uses
// pread, which leaves that position alone, so reads may come between appends.
SpoolFile::~SpoolFile() {
  if (fd_ >= 0) close(fd_);
}

namespace {

int OpenUnnamed(const std::string& dir) {
  return open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

std::string TempDir() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir == '/' ? dir : "/tmp";
}

}  // namespace

ScanStatus SpoolFile::Open(const std::string& dir) {
  if (fd_ >= 0) return kScanOk;
  fd_ = OpenUnnamed(dir);
  if (fd_ < 0) fd_ = OpenUnnamed(TempDir());
  if (fd_ < 0) {
    // mkostemp writes the chosen name over the X's, so it needs a string that can be changed, and
    // unlink then uses the result.
    std::string name = TempDir() + "/.pushscan-spool-XXXXXX";
    fd_ = mkostemp(name.data(), O_CLOEXEC);
    if (fd_ >= 0) unlink(name.c_str());
  }
  return fd_ >= 0 ? kScanOk : kScanOutputFailed;
}

bool SpoolFile::Append(const void* bytes, std::size_t length) {
  if (fd_ < 0 || !WriteAll(fd_, bytes, length)) return false;
  size_ += static_cast<off_t>(length);
  return true;
}

bool SpoolFile::ReadAt(off_t offset, void* bytes, std::size_t length) const {
  auto* next = static_cast<char*>(bytes);
  while (length > 0) {
    ssize_t got = pread(fd_, next, length, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    next += got;
    offset += got;
    length -= static_cast<std::size_t>(got);
  }
  return true;
}

bool SpoolFile::Resync() {
  off_t at = fd_ < 0 ? -1 : lseek(fd_, 0, SEEK_CUR);
  if (at < 0) return false;
  size_ = at;
  return true;
}

bool SpoolFile::Truncate(off_t offset) {
  // ftruncate does not move the file position. Without the seek, the next append would land at the
  // old end and leave a gap of zeros.
  if (fd_ < 0 || ftruncate(fd_, offset) != 0 || lseek(fd_, offset, SEEK_SET) != offset) {
    return false;
  }
  size_ = offset;
  return true;
}

}  // namespace pushscan::scan
