// The per-scanner lock file: flock held while scanning, the holder's pid written inside.
#include "scan/src/scan_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace pushscan::scan {
namespace {

// A device name as one safe file-name component ("libusb:001:005" -> "libusb_001_005").
std::string FileComponent(const std::string& device) {
  std::string out;
  for (char c : device) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '.';
    out += plain ? c : '_';
  }
  return out.empty() || out[0] == '.' ? "_" + out : out;
}

long ReadPid(int fd) {
  char text[24] = {};
  ssize_t got = pread(fd, text, sizeof text - 1, 0);
  if (got <= 0) return 0;
  return std::strtol(text, nullptr, 10);
}

}  // namespace

ScanStatus AcquireScanLock(const std::string& device, ScanLock* lock, long* holderPid) {
  *holderPid = 0;
  lock->fd = -1;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/') return kScanOk;
  std::string dir = std::string(runtime) + "/pushscan";
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return kScanOk;
  std::string path = dir + "/scan-" + FileComponent(device) + ".lock";
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return kScanOk;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    *holderPid = ReadPid(fd);
    close(fd);
    return kScanLocked;
  }
  std::string pid = std::to_string(getpid()) + "\n";
  if (ftruncate(fd, 0) == 0 && pwrite(fd, pid.data(), pid.size(), 0) < 0) {
    // The pid is only for the message of a second scan; the lock holds without it.
  }
  lock->fd = fd;
  return kScanOk;
}

void ReleaseScanLock(ScanLock* lock) {
  if (lock->fd < 0) return;
  if (ftruncate(lock->fd, 0) != 0) {
    // Closing releases the lock whatever the file holds.
  }
  close(lock->fd);
  lock->fd = -1;
}

}  // namespace pushscan::scan
