// An unnamed temporary file for bytes that must wait on disk rather than in memory (private to scan/).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "scan/scan_status.h"

namespace pushscan::scan {

// An O_TMPFILE in dir (beside the output, where there is room for it); where
// that file system has none (FAT, some FUSE ones), one in $TMPDIR or /tmp,
// else there under a random name removed at once. It never shows in the
// output's folder and goes with its last descriptor, whatever ends the process.
class SpoolFile {
 public:
  SpoolFile() = default;
  ~SpoolFile();
  SpoolFile(const SpoolFile&) = delete;
  SpoolFile& operator=(const SpoolFile&) = delete;

  ScanStatus Open(const std::string& dir);
  int Fd() const { return fd_; }
  // Bytes written so far: appends go to the end.
  off_t Size() const { return size_; }
  bool Append(const void* bytes, std::size_t length);
  // Exactly length bytes from offset; false on a short read or an error.
  bool ReadAt(off_t offset, void* bytes, std::size_t length) const;
  // Takes the file's position as its end after others wrote to Fd() directly.
  bool Resync();
  // Forgets everything from offset on (what a dropped page wrote).
  bool Truncate(off_t offset);

 private:
  int fd_ = -1;
  off_t size_ = 0;
};

}  // namespace pushscan::scan
