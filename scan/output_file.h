// Output files written whole under no name (or a hidden temporary one) and placed only when complete.
#pragma once

#include <string>
#include <vector>

#include "scan/scan_status.h"

namespace pushscan::scan {

// A file being written in dir: an unnamed O_TMPFILE where the file system
// offers it, else a hidden ".pushscan-XXXXXX.part" that Discard removes.
struct PendingFile {
  int fd = -1;
  std::string dir;
  std::string tempPath;  // empty for an unnamed file
};

ScanStatus CreatePendingFile(const std::string& dir, PendingFile* file);

// Flushes the file to disk and gives it path, never replacing a file already
// there (kScanOutputExists). On success the file is closed and placed.
ScanStatus PlacePendingFile(PendingFile* file, const std::string& path);

// Closes the file and removes whatever of it exists; safe to call twice.
void DiscardPendingFile(PendingFile* file);

// Places files[i] at paths[i], all or none: when one of them is taken, those
// already placed are taken back (kScanOutputExists, the files still pending).
ScanStatus PlacePendingFiles(std::vector<PendingFile>* files,
                             const std::vector<std::string>& paths);

}  // namespace pushscan::scan
